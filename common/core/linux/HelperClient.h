#pragma once

#include "HelperProtocol.h"
#include "UniqueFd.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <unordered_map>
#include <vector>

/**
 * @brief The program's side of the privileged helper (linkwatch-helper): starts it, directly when this
 * user may run it (its group) or through pkexec, and asks it for owners, kills and cuts. Every answer is
 * awaited for a bounded time; a helper that dies, stalls or answers nonsense is stopped and the callers
 * fall back to what the program can do alone.
 */
class HelperClient
{
public:
    enum class State { Off, Starting, Ready, Lost };

    /** @brief helperPath: the helper's executable (FindHelper). */
    explicit HelperClient(std::string helperPath, std::string pkexecPath = "/usr/bin/pkexec");
    ~HelperClient();
    HelperClient(const HelperClient&) = delete;
    HelperClient& operator=(const HelperClient&) = delete;

    /**
     * @brief The helper beside the running program: $LINKWATCH_HELPER when set, else linkwatch-helper in the
     * program's folder (a build tree) or in ../lib/linkwatch (installed); empty when there is none.
     */
    static std::string FindHelper();

    const std::string& path() const { return m_path; }
    /** @brief Whether this user may start the helper directly: it exists and is executable for them. */
    bool mayRun() const;
    /** @brief Whether pkexec is there to start it with the administrator's consent. */
    bool mayRunThroughPkexec() const;

    /** @brief Starts the helper (through pkexec when asked) without waiting for it; false with why. */
    bool start(bool throughPkexec, std::string& why);
    /** @brief Waits up to timeoutMs for the helper's greeting; the state then. */
    State waitReady(int timeoutMs);
    /**
     * @brief The state as last known. This, lostReason, servesOwners and offersOwners never wait, not even
     * for an exchange with the helper in another thread: a window may ask while a worker talks to it.
     */
    State state() const;
    /** @brief Stops the helper: it ends when its channel closes. */
    void stop();
    /** @brief Why the helper stopped serving; empty while it serves or was never started. */
    std::string lostReason() const;
    /** @brief Called once each time a started helper is lost, with the reason. */
    void setOnLost(std::function<void(const std::string&)> onLost);

    /** @brief Whether the helper has greeted and holds the rights to list every owner; never waits. */
    bool servesOwners() const;

    /**
     * @brief Whether an owners request may go out now without waiting: the helper serves, or was started
     * directly and has not greeted yet (it reads the request after its greeting). Never waits.
     */
    bool offersOwners() const;

    /**
     * @brief Whether the helper is ready and holds the rights for a request kind; waits for the greeting of
     * a helper started directly (5 s at most), and for an exchange in another thread to end.
     */
    bool canScanOwners();
    bool canKill();
    bool canDestroy();

    /** @brief Asks for every process's sockets; the answer is collected by receiveOwners. 0 or an errno value. */
    int sendOwners();
    /** @brief The answer to sendOwners; 0 or an errno value (the helper is then stopped). */
    int receiveOwners(helperproto::OwnersReply& out);
    /**
     * @brief The helper's kill; its status (0, EPERM, ESTALE, ESRCH, kStatusNotRecorded, ...), or an errno
     * value of the channel. Kills and cuts wait for the helper's answer (a few seconds at most): call them
     * off the user-interface thread.
     */
    int kill(uint32_t pid, uint64_t start);
    /** @brief The helper's cut of one TCP connection; its status, or an errno value of the channel. */
    int destroy(const helperproto::DestroyRequest& request);

    /**
     * @brief How many kills and cuts the helper has refused because no record of them could be written (no system
     * log and no kernel log it may write): a caller that sees its action fail compares the count before and after.
     */
    uint64_t refusedUnrecorded() const { return m_refusedUnrecorded.load(); }

    /** @brief The executable the last owners answer gave for pid while it was the process started at start. */
    bool cachedExe(uint32_t pid, uint64_t start, std::string& exe) const;

private:
    bool holds(uint32_t caps);
    int action(const helperproto::Request& request);
    /** @brief Copies what the never-waiting queries read; the mutex is held. */
    void publishLocked();
    bool readyLocked(int timeoutMs);
    int exchangeLocked(const std::vector<uint8_t>& request, helperproto::Reply& reply, int timeoutMs);
    int sendLocked(const std::vector<uint8_t>& frame);
    int receiveLocked(helperproto::Reply& reply, int timeoutMs);
    /** @brief Closes the channel and ends a directly started helper; the mutex is held. */
    void endChildLocked();
    void loseLocked(const std::string& why);
    /** @brief Why pkexec ended without starting the helper: its exit and its error output; the mutex is held. */
    std::string pkexecRefusalLocked();
    void reapLocked();
    void notifyLost(); ///< outside the lock: the callback may ask the client again

    mutable std::mutex m_mutex;
    std::atomic<uint64_t> m_refusedUnrecorded{0};
    std::string m_path;
    std::string m_pkexec;
    State m_state = State::Off;
    UniqueFd m_fd;
    UniqueFd m_errFd; ///< pkexec's error output, until the helper greets
    pid_t m_child = -1;
    bool m_throughPkexec = false;
    uint32_t m_caps = 0;
    bool m_ownersPending = false;
    std::string m_lost;
    std::function<void(const std::string&)> m_onLost;
    std::string m_lostToTell; ///< a loss the callback has not heard of yet
    std::vector<pid_t> m_unreaped;
    struct Exe
    {
        uint64_t start;
        std::string path;
    };
    std::unordered_map<uint32_t, Exe> m_exes;

    struct Published
    {
        State state = State::Off;
        uint32_t caps = 0;
        bool throughPkexec = false;
        std::string lost;
    };
    mutable std::mutex m_publishedMutex; ///< taken alone, never while waiting
    Published m_published;
};

/**
 * @brief The text without control characters (C0, DEL and C1) and without bytes that are no UTF-8: what
 * pkexec and the helper say reaches terminals and dialogs.
 */
std::string PrintableText(const std::string& text);

/** @brief Whether the command line turns the helper off ("--no-helper"). */
bool NoHelperRequested(int argc, char** argv);

/** @brief Whether this program runs with every right already (root): the helper would add nothing. */
bool RunsWithEveryRight();
