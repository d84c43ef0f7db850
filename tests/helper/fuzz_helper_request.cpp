// Fuzz target of what the helper reads from its client (the request frames) and of what the client reads
// back (the answers), and of the /proc stat text whose process name any user chooses.
#include "Handlers.h"
#include "linux/HelperProtocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

using namespace helperproto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The byte stream as the helper sees it: frame after frame until one is malformed or cut short.
    size_t at = 0;
    for (int frames = 0; frames < 64; ++frames) {
        size_t payload = 0;
        if (SplitFrame(data + at, size - at, kMaxRequestPayload, payload) != FrameStatus::Complete)
            break;
        Request request;
        std::string why;
        if (ParseRequestPayload(data + at + kHeaderSize, payload, request, why)) {
            // What parses encodes back to the same bytes: nothing is read that was not checked.
            const std::vector<uint8_t> again = EncodeRequest(request);
            if (again.size() != kHeaderSize + payload || !std::equal(again.begin(), again.end(), data + at))
                std::abort();
        } else if (why.empty()) {
            std::abort();
        }
        at += kHeaderSize + payload;
    }
    Reply reply;
    std::string why;
    if (ParseReplyPayload(data, size, reply, why) && reply.type == MsgType::OwnersReply) {
        const std::vector<uint8_t> again = EncodeOwnersReply(reply.owners);
        if (again.size() != kHeaderSize + size || !std::equal(again.begin() + kHeaderSize, again.end(), data))
            std::abort();
    }
    uint64_t start = 0;
    uint32_t flags = 0;
    std::string name;
    ParseStatFields(reinterpret_cast<const char*>(data), size, start, flags, &name);
    return 0;
}
