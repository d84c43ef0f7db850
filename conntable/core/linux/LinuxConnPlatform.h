#pragma once

#include "ConnPlatform.h"
#include "FirstSeenTracker.h"
#include "ProcOwners.h"

#include <string>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

/// Endpoint tables from the kernel's sock_diag netlink dumps, /proc/net as fallback, owners from /proc.
class HelperClient;

class LinuxConnPlatform final : public ConnPlatform
{
public:
    /** @brief procRoot is where /proc is (tests point it at a prepared folder). */
    explicit LinuxConnPlatform(std::string procRoot = "/proc", bool useNetlink = true);
    ~LinuxConnPlatform() override;

    bool load() override;
    int table(EndpointTable which, std::vector<RawEndpoint>& rows) override;
    int ownerPath(uint32_t pid, std::string& path) override;
    void beginSnapshot() override;
    void endSnapshot() override;
    void setOwnersKept(bool kept) override;
    void setFirstSeenKept(bool kept) override { m_firstSeen.setKept(kept); }

    /**
     * @brief Takes owners from the privileged helper while it serves (every user's processes), else
     * scans /proc itself (this user's processes); nullptr: always itself.
     */
    void setHelper(HelperClient* helper) { m_helper = helper; }

private:
    int readProcTable(EndpointTable which, std::vector<RawEndpoint>& rows, std::vector<uint64_t>& inodes);
    int assignOwners(std::vector<RawEndpoint>& rows, const std::vector<uint64_t>& inodes);
    void startOwnerScan();
    void finishOwnerScan();

    std::string m_procRoot;
    bool m_useNetlink;
    bool m_loaded = false;
    int m_snapshotDepth = 0;
    bool m_ownersValid = false;
    SocketOwners m_owners;                 ///< socket inode -> lowest pid holding it
    std::unique_ptr<ProcOwnerScan> m_scan; ///< the scan under way, if any
    HelperClient* m_helper = nullptr;
    bool m_helperAsked = false;                       ///< an owners request to the helper is under way
    std::unordered_map<uint32_t, std::string> m_exes; ///< pid -> executable, from the helper's last answer
    int m_ownerError = 0;                             ///< why the last owner scan is incomplete; 0 when it is not
    FirstSeenTracker m_firstSeen;
    bool m_keepOwners = false;                 ///< setOwnersKept
    bool m_scannedNow = false;                 ///< the owners were looked up within this snapshot
    std::unordered_set<uint64_t> m_knownInodes; ///< sockets of the previous snapshot (kept owners only)
    std::unordered_set<uint64_t> m_seenInodes;  ///< sockets of this snapshot so far (kept owners only)
};

/** @brief Parses one /proc/net/{tcp,tcp6,udp,udp6} text into rows (state in the 1..12 numbering) and inodes. */
bool ParseProcNetTable(std::string_view text, bool ipv6, bool tcp, std::vector<RawEndpoint>& rows,
                       std::vector<uint64_t>& inodes);
