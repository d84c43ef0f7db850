// The message format between the program and its helper: what either side accepts, and what ends the
// channel.
#include "Handlers.h"
#include "linux/HelperProtocol.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace helperproto;

namespace {

std::vector<uint8_t> payload(std::initializer_list<uint8_t> head, const std::vector<uint8_t>& body = {})
{
    std::vector<uint8_t> v(head);
    v.insert(v.end(), body.begin(), body.end());
    return v;
}

std::vector<uint8_t> le(uint64_t v, int n)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
    return out;
}

std::vector<uint8_t> cat(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

std::vector<uint8_t> withoutLength(const std::vector<uint8_t>& frame)
{
    return std::vector<uint8_t>(frame.begin() + kHeaderSize, frame.end());
}

} // namespace

TEST(HelperProtocol, RequestsRoundTrip)
{
    Request kill;
    kill.type = MsgType::Kill;
    kill.kill = {4242, 0x0102030405060708ull};
    Request destroy;
    destroy.type = MsgType::Destroy;
    destroy.destroy.ipv6 = true;
    destroy.destroy.local[15] = 1;
    destroy.destroy.remote[0] = 0xfe;
    destroy.destroy.remote[1] = 0x80;
    destroy.destroy.localPort = 443;
    destroy.destroy.remotePort = 65535;
    destroy.destroy.ifIndex = 3;
    for (const Request& r : {Request{}, kill, destroy}) {
        const std::vector<uint8_t> frame = EncodeRequest(r);
        size_t size = 0;
        ASSERT_EQ(SplitFrame(frame.data(), frame.size(), kMaxRequestPayload, size), FrameStatus::Complete);
        ASSERT_EQ(size + kHeaderSize, frame.size());
        Request back;
        std::string why;
        ASSERT_TRUE(ParseRequestPayload(frame.data() + kHeaderSize, size, back, why)) << why;
        EXPECT_EQ(back.type, r.type);
        EXPECT_EQ(back.kill.pid, r.kill.pid);
        EXPECT_EQ(back.kill.start, r.kill.start);
        EXPECT_EQ(back.destroy.ipv6, r.destroy.ipv6);
        EXPECT_EQ(back.destroy.local, r.destroy.local);
        EXPECT_EQ(back.destroy.remote, r.destroy.remote);
        EXPECT_EQ(back.destroy.remotePort, r.destroy.remotePort);
        EXPECT_EQ(back.destroy.ifIndex, r.destroy.ifIndex);
    }
}

TEST(HelperProtocol, MalformedRequestsAreRefusedWithAReason)
{
    const std::vector<uint8_t> v4(16, 0), addrs = cat({v4, v4}), ports = cat({le(80, 2), le(81, 2), le(0, 4)});
    std::vector<uint8_t> v4High = v4;
    v4High[4] = 1;
    const struct
    {
        const char* name;
        std::vector<uint8_t> payload;
    } cases[] = {
        {"only a version", {1}},
        {"another version", payload({2, 1})},
        {"version 0", payload({0, 1})},
        {"unknown request", payload({1, 9})},
        {"an answer type sent as request", payload({1, 0x80}, le(15, 4))},
        {"owners with a body", payload({1, 1}, {0})},
        {"kill without start time", payload({1, 2}, le(7, 4))},
        {"kill one byte long", payload({1, 2}, cat({le(7, 4), le(1, 8), {0}}))},
        {"destroy of family 5", payload({1, 3}, cat({{5}, addrs, ports}))},
        {"destroy cut short", payload({1, 3}, cat({{4}, addrs}))},
        {"IPv4 destroy with bytes past its address", payload({1, 3}, cat({{4}, v4High, v4, ports}))},
        {"longer than any request", payload({1, 1}, std::vector<uint8_t>(kMaxRequestPayload, 0))},
    };
    for (const auto& c : cases) {
        Request r;
        std::string why;
        EXPECT_FALSE(ParseRequestPayload(c.payload.data(), c.payload.size(), r, why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(HelperProtocol, FrameLengthsOutOfBoundsAreMalformedAndPartsIncomplete)
{
    size_t size = 0;
    const struct
    {
        std::vector<uint8_t> bytes;
        FrameStatus want;
    } cases[] = {
        {{}, FrameStatus::Incomplete},
        {{2, 0, 0}, FrameStatus::Incomplete},
        {{2, 0, 0, 0, 1}, FrameStatus::Incomplete},
        {{0, 0, 0, 0}, FrameStatus::Malformed},
        {{1, 0, 0, 0, 1}, FrameStatus::Malformed},
        {cat({le(kMaxRequestPayload + 1, 4)}), FrameStatus::Malformed},
        {{0xff, 0xff, 0xff, 0xff}, FrameStatus::Malformed},
        {{2, 0, 0, 0, 1, 1, 7}, FrameStatus::Complete}, // the byte after it is the next frame's
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitFrame(c.bytes.data(), c.bytes.size(), kMaxRequestPayload, size), c.want);
    EXPECT_EQ(size, 2u);
}

TEST(HelperProtocol, OwnersAnswerRoundTripsAndLiesAboutCountsAreRefused)
{
    OwnersReply r;
    r.error = 24;
    r.processes.push_back({1, 100, "/usr/sbin/sshd", {10, 11}});
    r.processes.push_back({77, UINT64_MAX, "", {}});
    Reply back;
    std::string why;
    const std::vector<uint8_t> body = withoutLength(EncodeOwnersReply(r));
    ASSERT_TRUE(ParseReplyPayload(body.data(), body.size(), back, why)) << why;
    ASSERT_EQ(back.type, MsgType::OwnersReply);
    EXPECT_EQ(back.owners.error, 24);
    ASSERT_EQ(back.owners.processes.size(), 2u);
    EXPECT_EQ(back.owners.processes[0].exe, "/usr/sbin/sshd");
    EXPECT_EQ(back.owners.processes[0].inodes, (std::vector<uint64_t>{10, 11}));
    EXPECT_EQ(back.owners.processes[1].start, UINT64_MAX);

    const std::vector<uint8_t> head = payload({1, 0x81}, le(0, 4));
    const struct
    {
        const char* name;
        std::vector<uint8_t> bytes;
    } bad[] = {
        {"four billion processes in a few bytes", cat({head, le(0xffffffff, 4), std::vector<uint8_t>(40, 0)})},
        {"a path longer than any", cat({head, le(1, 4), le(5, 4), le(1, 8), le(5000, 2), std::vector<uint8_t>(5004)})},
        {"more sockets than bytes", cat({head, le(1, 4), le(5, 4), le(1, 8), le(0, 2), le(1000, 4), le(9, 8)})},
        {"a byte after the last record", cat({head, le(0, 4), {0}})},
        {"an error text beyond its bound", payload({1, 0xff}, std::vector<uint8_t>(kMaxErrorText + 1, 'x'))},
        {"a hello cut short", payload({1, 0x80}, {1})},
    };
    for (const auto& c : bad) {
        EXPECT_FALSE(ParseReplyPayload(c.bytes.data(), c.bytes.size(), back, why)) << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
}

TEST(HelperProtocol, StatFieldsOfAnyProcessName)
{
    // Flags are field 9, the start time field 22; a name may hold blanks and parentheses.
    const std::string tail = " S 1 2 3 0 -1 2097216 5 0 0 0 1 2 0 0 20 0 1 0 987654 100 10\n";
    const struct
    {
        std::string text;
        bool ok;
        std::string name;
    } cases[] = {
        {"42 (sshd)" + tail, true, "sshd"},
        {"42 (a) S 1 (b))" + tail, true, "a) S 1 (b)"},
        {"42 (x y)" + tail, true, "x y"},
        {"42 (sshd) S 1 2 3 0 -1 2097216 5 0", false, ""}, // cut before the start time
        {"42 (sshd) S 1 2 3 0 -1 20x7216 5 0 0 0 1 2 0 0 20 0 1 0 987654", false, ""},
        {"42 sshd S 1", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        uint64_t start = 0;
        uint32_t flags = 0;
        std::string name;
        EXPECT_EQ(ParseStatFields(c.text.data(), c.text.size(), start, flags, &name), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(start, 987654u);
            EXPECT_EQ(flags, 2097216u);
            EXPECT_EQ(name, c.name);
        }
    }
}
