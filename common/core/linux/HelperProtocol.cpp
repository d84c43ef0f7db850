#include "HelperProtocol.h"

#include <algorithm>
#include <cstring>

namespace helperproto {

namespace {

class Writer
{
public:
    explicit Writer(MsgType type)
    {
        m_out.resize(kHeaderSize);
        u8(kVersion);
        u8(uint8_t(type));
    }
    void u8(uint8_t v) { m_out.push_back(v); }
    void u16(uint16_t v) { le(v, 2); }
    void u32(uint32_t v) { le(v, 4); }
    void u64(uint64_t v) { le(v, 8); }
    void bytes(const void* p, size_t n)
    {
        const auto* b = static_cast<const uint8_t*>(p);
        m_out.insert(m_out.end(), b, b + n);
    }
    std::vector<uint8_t> finish()
    {
        const uint32_t n = uint32_t(m_out.size() - kHeaderSize);
        for (size_t i = 0; i < 4; ++i)
            m_out[i] = uint8_t(n >> (8 * i));
        return std::move(m_out);
    }
    size_t size() const { return m_out.size(); }

private:
    void le(uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            m_out.push_back(uint8_t(v >> (8 * i)));
    }
    std::vector<uint8_t> m_out;
};

/// Reads a payload front to back; every read checks the bytes left.
class Reader
{
public:
    Reader(const uint8_t* data, size_t size) : m_p(data), m_left(size) {}
    bool u8(uint8_t& v) { return le(v, 1); }
    bool u16(uint16_t& v) { return le(v, 2); }
    bool u32(uint32_t& v) { return le(v, 4); }
    bool u64(uint64_t& v) { return le(v, 8); }
    bool bytes(void* out, size_t n)
    {
        if (n > m_left)
            return false;
        std::memcpy(out, m_p, n);
        m_p += n;
        m_left -= n;
        return true;
    }
    size_t left() const { return m_left; }

private:
    template <typename T> bool le(T& v, size_t n)
    {
        if (n > m_left)
            return false;
        uint64_t x = 0;
        for (size_t i = 0; i < n; ++i)
            x |= uint64_t(m_p[i]) << (8 * i);
        v = T(x);
        m_p += n;
        m_left -= n;
        return true;
    }
    const uint8_t* m_p;
    size_t m_left;
};

bool fail(std::string& why, const char* text)
{
    why = text;
    return false;
}

// Version and type at the start of every payload.
bool readHead(Reader& in, uint8_t& type, std::string& why)
{
    uint8_t version = 0;
    if (!in.u8(version) || !in.u8(type))
        return fail(why, "message too short");
    if (version != kVersion)
        return fail(why, "unknown protocol version");
    return true;
}

bool allZero(const uint8_t* p, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (p[i] != 0)
            return false;
    return true;
}

} // namespace

FrameStatus SplitFrame(const uint8_t* data, size_t size, size_t maxPayload, size_t& payloadSize)
{
    if (size < kHeaderSize)
        return FrameStatus::Incomplete;
    const uint32_t n = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 | uint32_t(data[3]) << 24;
    if (n < 2 || n > maxPayload)
        return FrameStatus::Malformed;
    if (size - kHeaderSize < n)
        return FrameStatus::Incomplete;
    payloadSize = n;
    return FrameStatus::Complete;
}

bool ParseRequestPayload(const uint8_t* data, size_t size, Request& out, std::string& why)
{
    if (size > kMaxRequestPayload)
        return fail(why, "request too long");
    Reader in(data, size);
    uint8_t type = 0;
    if (!readHead(in, type, why))
        return false;
    out = Request{};
    out.type = MsgType(type);
    switch (out.type) {
    case MsgType::Owners:
        break;
    case MsgType::Kill:
        if (!in.u32(out.kill.pid) || !in.u64(out.kill.start))
            return fail(why, "kill request too short");
        break;
    case MsgType::Destroy: {
        DestroyRequest& d = out.destroy;
        uint8_t family = 0;
        if (!in.u8(family) || !in.bytes(d.local.data(), 16) || !in.bytes(d.remote.data(), 16) || !in.u16(d.localPort) ||
            !in.u16(d.remotePort) || !in.u32(d.ifIndex))
            return fail(why, "destroy request too short");
        if (family != 4 && family != 6)
            return fail(why, "unknown address family");
        d.ipv6 = family == 6;
        // An IPv4 address leaves the rest of its field zero: anything else is no address of this family.
        if (!d.ipv6 && (!allZero(d.local.data() + 4, 12) || !allZero(d.remote.data() + 4, 12)))
            return fail(why, "IPv4 address with bytes beyond its four");
        break;
    }
    default:
        return fail(why, "unknown request");
    }
    if (in.left() != 0)
        return fail(why, "request longer than its kind");
    return true;
}

bool ParseReplyPayload(const uint8_t* data, size_t size, Reply& out, std::string& why)
{
    if (size > kMaxReplyPayload)
        return fail(why, "answer too long");
    Reader in(data, size);
    uint8_t type = 0;
    if (!readHead(in, type, why))
        return false;
    out = Reply{};
    out.type = MsgType(type);
    switch (out.type) {
    case MsgType::Hello:
        if (!in.u32(out.caps))
            return fail(why, "hello too short");
        break;
    case MsgType::Status: {
        uint32_t code = 0;
        if (!in.u32(code))
            return fail(why, "status too short");
        out.status = int32_t(code);
        break;
    }
    case MsgType::Error: {
        if (in.left() > kMaxErrorText)
            return fail(why, "error text too long");
        out.text.resize(in.left());
        in.bytes(out.text.data(), out.text.size());
        break;
    }
    case MsgType::OwnersReply: {
        uint32_t error = 0, count = 0;
        if (!in.u32(error) || !in.u32(count))
            return fail(why, "owners answer too short");
        out.owners.error = int32_t(error);
        // The smallest record is 18 bytes: a count beyond what is left is a lie, not a reason to allocate.
        if (count > in.left() / 18)
            return fail(why, "owners answer counts more processes than it holds");
        out.owners.processes.resize(count);
        for (ProcessOwners& p : out.owners.processes) {
            uint16_t exeLen = 0;
            uint32_t inodes = 0;
            if (!in.u32(p.pid) || !in.u64(p.start) || !in.u16(exeLen))
                return fail(why, "owners answer cut short");
            if (exeLen > kMaxExeLength)
                return fail(why, "executable path too long");
            p.exe.resize(exeLen);
            if (!in.bytes(p.exe.data(), exeLen) || !in.u32(inodes))
                return fail(why, "owners answer cut short");
            if (inodes > in.left() / 8)
                return fail(why, "owners answer counts more sockets than it holds");
            p.inodes.resize(inodes);
            for (uint64_t& inode : p.inodes)
                in.u64(inode);
        }
        break;
    }
    default:
        return fail(why, "unknown answer");
    }
    if (in.left() != 0)
        return fail(why, "answer longer than its kind");
    return true;
}

std::vector<uint8_t> EncodeRequest(const Request& r)
{
    Writer w(r.type);
    if (r.type == MsgType::Kill) {
        w.u32(r.kill.pid);
        w.u64(r.kill.start);
    } else if (r.type == MsgType::Destroy) {
        const DestroyRequest& d = r.destroy;
        w.u8(d.ipv6 ? 6 : 4);
        std::array<uint8_t, 16> local = d.local, remote = d.remote;
        if (!d.ipv6) {
            std::memset(local.data() + 4, 0, 12);
            std::memset(remote.data() + 4, 0, 12);
        }
        w.bytes(local.data(), 16);
        w.bytes(remote.data(), 16);
        w.u16(d.localPort);
        w.u16(d.remotePort);
        w.u32(d.ifIndex);
    }
    return w.finish();
}

std::vector<uint8_t> EncodeHello(uint32_t caps)
{
    Writer w(MsgType::Hello);
    w.u32(caps);
    return w.finish();
}

std::vector<uint8_t> EncodeStatus(int32_t code)
{
    Writer w(MsgType::Status);
    w.u32(uint32_t(code));
    return w.finish();
}

std::vector<uint8_t> EncodeError(const std::string& text)
{
    Writer w(MsgType::Error);
    w.bytes(text.data(), std::min(text.size(), kMaxErrorText));
    return w.finish();
}

std::vector<uint8_t> EncodeOwnersReply(const OwnersReply& r)
{
    Writer w(MsgType::OwnersReply);
    w.u32(uint32_t(r.error));
    w.u32(uint32_t(r.processes.size()));
    for (const ProcessOwners& p : r.processes) {
        // A cut path would name another file: one that does not fit goes as unknown.
        const size_t exeLen = p.exe.size() <= kMaxExeLength ? p.exe.size() : 0;
        w.u32(p.pid);
        w.u64(p.start);
        w.u16(uint16_t(exeLen));
        w.bytes(p.exe.data(), exeLen);
        w.u32(uint32_t(p.inodes.size()));
        for (uint64_t inode : p.inodes)
            w.u64(inode);
        if (w.size() - kHeaderSize > kMaxReplyPayload)
            return {};
    }
    return w.finish();
}

} // namespace helperproto
