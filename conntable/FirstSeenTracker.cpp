#include "FirstSeenTracker.h"

void FirstSeenTracker::stamp(EndpointTable which, std::vector<RawEndpoint>& rows, double nowDays)
{
    if (!m_kept) {
        for (RawEndpoint& r : rows)
            r.created = 0;
        return;
    }
    Table& table = m_tables[size_t(which)];
    QHash<Key, double> next;
    next.reserve(qsizetype(rows.size()));
    for (RawEndpoint& r : rows) {
        const Key key{r.socketId, r.localAddr, r.remoteAddr, r.localPort, r.remotePort};
        auto it = table.created.constFind(key);
        double created;
        if (it != table.created.cend())
            created = *it;
        else
            created = table.seenBefore ? nowDays : 0; // there before we first looked: unknown
        next.insert(key, created);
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
