#include "FirstSeenTracker.h"

#include <algorithm>
#include <functional>
#include <string_view>

FirstSeenTracker::Key FirstSeenTracker::keyOf(const RawEndpoint& r)
{
    // A fixed seed: the digest must be the same at every refresh of this process.
    std::array<uint8_t, 36> tuple{};
    std::copy(r.localAddr.begin(), r.localAddr.end(), tuple.begin());
    std::copy(r.remoteAddr.begin(), r.remoteAddr.end(), tuple.begin() + 16);
    tuple[32] = uint8_t(r.localPort >> 8);
    tuple[33] = uint8_t(r.localPort);
    tuple[34] = uint8_t(r.remotePort >> 8);
    tuple[35] = uint8_t(r.remotePort);
    return {r.socketId, uint64_t(std::hash<std::string_view>()(
                           std::string_view(reinterpret_cast<const char*>(tuple.data()), tuple.size())))};
}

void FirstSeenTracker::stamp(EndpointTable which, std::vector<RawEndpoint>& rows, double nowDays)
{
    if (!m_kept) {
        for (RawEndpoint& r : rows)
            r.created = 0;
        return;
    }
    Table& table = m_tables[size_t(which)];
    std::unordered_map<Key, double, KeyHash> next;
    next.reserve(rows.size());
    for (RawEndpoint& r : rows) {
        const Key key = keyOf(r);
        const auto it = table.created.find(key);
        double created;
        if (it != table.created.end())
            created = it->second;
        else
            created = table.seenBefore ? nowDays : 0; // there before we first looked: unknown
        next.insert_or_assign(key, created);
        r.created = created;
    }
    // Only endpoints still there are remembered, so the table does not grow without bound.
    table.created = std::move(next);
    table.seenBefore = true;
}

void FirstSeenTracker::setKept(bool kept)
{
    m_kept = kept;
    if (!kept)
        m_tables = {};
}
