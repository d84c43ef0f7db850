#pragma once

#include "ConnInfo.h"
#include "SockDestroyListener.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

/// How a row of the live table differs from the refresh before.
enum class RowChange : uint8_t { None, New, Closed };

/**
 * @brief Compares each connection snapshot with the previous one of the same selectors: which rows are
 * new, which endpoints are gone, and which TCP connections were born and closed in between (from the
 * kernel's destroy notifications). Endpoints are keyed by protocol, socket identity, addresses and ports,
 * so a new socket on the same addresses counts as new. The first snapshot, and the first after a change
 * of selectors, marks nothing.
 */
class ConnChangeTracker
{
public:
    /** @brief Compares a snapshot taken with family and type with the previous one; destroyed are the
     * TCP sockets reported destroyed since then. */
    void update(const TConnRows& rows, int family, int type, const std::vector<DestroyedSocket>& destroyed = {});
    /** @brief The same, keeping the rows themselves for the next comparison instead of a copy of them. */
    void update(std::shared_ptr<const TConnRows> rows, int family, int type,
                const std::vector<DestroyedSocket>& destroyed = {});

    /** @brief Forgets the previous snapshot, so that the next update marks nothing. */
    void reset();

    /** @brief Per row of the last snapshot, 1 when it is new; empty when the last update compared nothing. */
    const std::vector<uint8_t>& newFlags() const { return m_new; }
    int newCount() const { return m_newCount; }

    /** @brief Endpoints gone since the previous snapshot (with their state of then), then the short
     * connections; closedOwnerKnown() tells which have a known owner. */
    const TConnRows& closedRows() const { return m_closed; }
    const std::vector<uint8_t>& closedOwnerKnown() const { return m_closedOwnerKnown; }
    int closedCount() const { return int(m_closed.size()); }
    /** @brief How many of closedRows(), at their end, are short connections. */
    int shortCount() const { return m_shortCount; }

private:
    void takeFinalTraffic(const std::vector<DestroyedSocket>& destroyed, const std::unordered_map<uint64_t, int>& remnants);
    void addShortConnections(const TConnRows& rows, const std::vector<DestroyedSocket>& destroyed,
                             const std::unordered_set<uint64_t>& closedBefore,
                             const std::unordered_map<uint64_t, int>& remnants);

    bool m_havePrevious = false;
    int m_family = -1;
    int m_type = -1;
    std::shared_ptr<const TConnRows> m_previous; ///< shared with the caller's table where it keeps one
    std::vector<std::pair<uint64_t, int>> m_previousKeys; ///< (key, row) sorted by key
    std::vector<std::pair<uint64_t, int>> m_keys;         ///< scratch for the new snapshot
    std::vector<uint8_t> m_new;
    int m_newCount = 0;
    TConnRows m_closed;
    std::vector<uint8_t> m_closedOwnerKnown;
    int m_shortCount = 0;
};

/** @brief The rows' order of a snapshot: table (TCP, TCP6, UDP, UDP6), local address and port, remote
 * address and port; used to put a closed row where it stood. */
bool SnapshotOrderLess(const TConnInfo& a, const TConnInfo& b);
