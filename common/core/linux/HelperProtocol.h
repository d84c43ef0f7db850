#pragma once

// The messages between the program and its privileged helper (linkwatch-helper). Plain C++ without Qt:
// both sides compile this unit. Every message is a frame: its payload length (32 bits, little-endian),
// then the payload: the protocol version, the message type, the body. All numbers are little-endian.

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace helperproto {

constexpr uint8_t kVersion = 1;
constexpr size_t kHeaderSize = 4;
constexpr size_t kMaxRequestPayload = 64;             ///< the largest request is a destroy, 43 bytes
constexpr size_t kMaxReplyPayload = size_t(64) << 20; ///< an owners answer for about four million sockets
constexpr size_t kMaxExeLength = 4096;                ///< PATH_MAX
constexpr size_t kMaxErrorText = 200;

enum class MsgType : uint8_t {
    // Requests
    Owners = 1, ///< no body
    Kill = 2,   ///< pid u32, start time u64
    Destroy =
        3, ///< family u8 (4 or 6), local address 16, remote address 16, local port u16, remote port u16, interface u32
    // Answers
    Hello = 0x80,       ///< sent once at start: capabilities held u32 (the Cap* bits)
    OwnersReply = 0x81, ///< scan error i32, process count u32, then per process: pid u32, start u64, exe length u16,
                        ///< exe, inode count u32, inodes u64 each
    Status = 0x82,      ///< errno value i32 (0: done)
    Error = 0xff,       ///< text; the helper closes the channel after it
};

/// The status of a kill or cut the helper refused because no log would take its record.
constexpr int32_t kStatusNotRecorded = ECANCELED;

/// Capability bits of the Hello message.
enum : uint32_t { CapDacReadSearch = 1, CapSysPtrace = 2, CapKill = 4, CapNetAdmin = 8 };

struct KillRequest
{
    uint32_t pid = 0;
    uint64_t start = 0; ///< start time in clock ticks since boot, as /proc/<pid>/stat gives it
};

struct DestroyRequest
{
    bool ipv6 = false;
    std::array<uint8_t, 16> local{}; ///< network byte order; IPv4 uses the first 4 bytes, the rest is zero
    std::array<uint8_t, 16> remote{};
    uint16_t localPort = 0; ///< host byte order
    uint16_t remotePort = 0;
    uint32_t ifIndex = 0;
};

struct Request
{
    MsgType type = MsgType::Owners;
    KillRequest kill;
    DestroyRequest destroy;
};

struct ProcessOwners
{
    uint32_t pid = 0;
    uint64_t start = 0; ///< UINT64_MAX when it could not be read
    std::string exe;    ///< full path of the executable; empty when it could not be read
    std::vector<uint64_t> inodes;
};

struct OwnersReply
{
    int32_t error = 0; ///< why the scan is incomplete; 0 when it is not
    std::vector<ProcessOwners> processes;
};

struct Reply
{
    MsgType type = MsgType::Error;
    uint32_t caps = 0;  ///< Hello
    int32_t status = 0; ///< Status
    OwnersReply owners; ///< OwnersReply
    std::string text;   ///< Error
};

enum class FrameStatus { Complete, Incomplete, Malformed };

/**
 * @brief Looks at the start of a byte stream for one frame whose payload may be at most maxPayload
 * bytes: Complete (payloadSize set) when it is all there, Incomplete when more must be read, Malformed
 * when its length is out of bounds (too short to hold version and type, or too long).
 */
FrameStatus SplitFrame(const uint8_t* data, size_t size, size_t maxPayload, size_t& payloadSize);

/** @brief Reads a request payload; false with why when it is not exactly one well-formed request. */
bool ParseRequestPayload(const uint8_t* data, size_t size, Request& out, std::string& why);

/** @brief Reads an answer payload; false with why when it is not exactly one well-formed answer. */
bool ParseReplyPayload(const uint8_t* data, size_t size, Reply& out, std::string& why);

/** @brief Whole frames, length included. */
std::vector<uint8_t> EncodeRequest(const Request& r);
std::vector<uint8_t> EncodeHello(uint32_t caps);
std::vector<uint8_t> EncodeStatus(int32_t code);
std::vector<uint8_t> EncodeError(const std::string& text);
/** @brief An owners answer; empty when it would exceed kMaxReplyPayload. */
std::vector<uint8_t> EncodeOwnersReply(const OwnersReply& r);

} // namespace helperproto
