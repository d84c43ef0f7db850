#pragma once

#include "ConnInfo.h"
#include "SockDestroyListener.h"

#include <array>
#include <cstdint>
#include <deque>
#include <iterator>
#include <unordered_map>
#include <unordered_set>
#include <vector>

/// One event of the change stream.
struct WatchEvent
{
    enum class Kind : uint8_t { Opened, Closed, Short };
    Kind kind = Kind::Opened;
    TConnInfo row;           ///< the endpoint as last seen (a short connection: from its notification), final counts
    bool ownerKnown = false; ///< whether row's process is known; an unknown owner is no process at all
};

/**
 * @brief The change stream behind --watch: compares looks (one snapshot each) and the kernel's socket-destroy
 * notifications by socket identity (the kernel's socket cookie), so that every endpoint is opened once and closed
 * once, and a TCP connection that came and went between two looks is reported once, as short. What the kernel keeps
 * of a closed connection (time-wait and orphaned fin-wait-2 remnants, unanswered connection requests) is never an
 * endpoint of its own.
 *
 * A look goes in two steps: beginLook() with the snapshot and the notifications taken before it was made, then
 * endLook() with those that came while it was made (the notification of a socket that left the table during the
 * snapshot is often a moment late). The first look is the starting point and reports nothing.
 */
class ConnWatch
{
public:
    ConnWatch(int family, int type) : m_family(family), m_type(type) {}

    /** @brief Starts a look at rows, a snapshot taken with traffic figures; notes came before it was taken.
     * Returns how many sockets of the last look are gone without their notification. */
    int beginLook(TConnRows rows, std::vector<DestroyedSocket> notes);

    /** @brief How many of the sockets gone without their notification the notifications late are for. */
    int lateFor(const std::vector<DestroyedSocket>& late) const;

    /** @brief Ends the look: closed endpoints first (in snapshot order), then short connections, then new
     * endpoints (in snapshot order). Late notifications for other sockets wait for the next look. */
    std::vector<WatchEvent> endLook(std::vector<DestroyedSocket> late);

    /** @brief Keeps notifications for the next look (this one failed). */
    void carry(std::vector<DestroyedSocket> notes)
    {
        m_carried.insert(m_carried.end(), std::make_move_iterator(notes.begin()), std::make_move_iterator(notes.end()));
    }

    /** @brief Whether the first look reports every endpoint it finds as opened (a recorder's starting point)
     * instead of nothing. What ended before it stays no news either way. */
    void setReportStart(bool report) { m_reportStart = report; }

    /** @brief An empty array with room for a snapshot, for the next look: a large snapshot's array is megabytes, and
     * fresh memory costs the faults of its pages at every look. */
    TConnRows takeSpareRows() { return std::move(m_spareRows); }

    /** @brief Every endpoint alive at the last look as an opened event (with the owner the stream knows), in
     * snapshot order: for a reader that starts listening while the stream runs. */
    std::vector<WatchEvent> liveAsOpened() const;

    /** @brief Endpoints alive at the last look. */
    int liveCount() const { return int(m_live.size()); }

private:
    struct Tracked
    {
        int row = -1; ///< in m_rows
        uint32_t ownerPid = 0;
        SharedText ownerName;
        bool ownerKnown = false;
        bool ownerGuessed = false;  ///< from the listener it came through, until a look sees its process
        bool finSeen = false;       ///< a look saw it after the peer's FIN (close_wait, last_ack, closing)
        bool passiveOpener = false; ///< accepted through a listener (its SYN is not among the bytes acknowledged)
    };
    struct Listener
    {
        std::array<uint8_t, 16> addr;
        uint32_t pid;
        SharedText name;
    };

    /** An event for a row, with the owner the stream knows for it (an unknown owner is no process at all). */
    static WatchEvent eventOf(WatchEvent::Kind kind, const TConnInfo& row, const Tracked& t);
    bool wanted(const DestroyedSocket& d) const;
    const Listener* listenerFor(bool ipv6, const std::array<uint8_t, 16>& local, uint16_t port) const;
    bool finCounted(const DestroyedSocket& d, const TConnInfo* lastRow, const Tracked* t) const;
    TcpTraffic finalTraffic(const DestroyedSocket& d, const TConnInfo* lastRow, const Tracked* t) const;
    void rememberClosedWithoutNote(uint64_t cookie);

    int m_family;
    int m_type;
    bool m_started = false;
    bool m_reportStart = false;
    TConnRows m_rows;                         ///< the last look
    TConnRows m_previousRows;                 ///< the look before (what closed endpoints looked like)
    TConnRows m_spareRows;                    ///< emptied, for takeSpareRows
    std::unordered_map<uint64_t, Tracked> m_live;          ///< endpoints of the last look by socket identity
    std::unordered_map<uint64_t, Tracked> m_previous;      ///< the same for m_previousRows, during a look
    std::unordered_map<uint64_t, DestroyedSocket> m_notes; ///< notifications of this look by socket identity
    std::vector<uint64_t> m_noteOrder;        ///< their arrival order
    std::vector<DestroyedSocket> m_carried;   ///< came during a look, for the next one
    std::vector<uint64_t> m_gone;             ///< endpoints of the last look missing from this one
    std::unordered_set<uint64_t> m_goneWithoutNote;
    /// (ipv6, port) -> listening sockets, in the order seen
    std::unordered_map<uint32_t, std::vector<Listener>> m_listeners, m_previousListeners;
    std::unordered_map<uint64_t, int> m_remnants;    ///< address-and-port key of each remnant of this look -> its state
    std::unordered_set<uint64_t> m_closedWithoutNote; ///< reported closed before their notification came: no news
    std::deque<uint64_t> m_closedWithoutNoteOrder;
};

/**
 * @brief Whether a socket's last record, which the kernel sends in state close, counts the peer's FIN among its bytes
 * received. finSeen: a look saw the socket after that FIN; remnantState: the state of what the kernel kept of it,
 * asked for at its end or else in a look after it (7 fin_wait2: the FIN had not come; 11 time_wait: it had; 0
 * none); passiveOpener: it was
 * accepted through a listener. Without a remnant, a socket that saw its own FIN acknowledged closed after its peer.
 */
bool FinCountedAtEnd(const DestroyedSocket& d, bool finSeen, int remnantState, bool passiveOpener);

/** @brief Whether a TCP row is what the kernel keeps of a connection rather than an endpoint: a time-wait or
 * orphaned fin-wait-2 remnant, or a connection request not yet answered. Needs rows taken with traffic figures. */
bool IsKernelRemnant(const TConnInfo& c);

/** @brief A TCP connection by family, addresses and ports: how a destroy notification without its cookie names it,
 * and how rows are matched to notifications. The same key for a row and for its notification. */
uint64_t ConnTupleKey(bool ipv6, const std::array<uint8_t, 16>& local, uint16_t localPort,
                      const std::array<uint8_t, 16>& remote, uint16_t remotePort);
uint64_t ConnTupleKey(const TConnInfo& c);
uint64_t ConnTupleKey(const DestroyedSocket& d);

/** @brief A closed TCP row for a destroyed socket: its addresses, ports with their service names, and cookie; no
 * owner and no traffic yet. */
TConnInfo ClosedRowOf(const DestroyedSocket& d);
