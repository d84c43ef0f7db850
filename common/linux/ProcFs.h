#pragma once

#include <QString>

#include <cstdint>
#include <functional>

/// A file descriptor that closes itself.
class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    /** @brief Gives the descriptor up without closing it. */
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    /** @brief Closes the descriptor held, if any, and holds fd instead. */
    void reset(int fd = -1);

private:
    int m_fd;
};

/**
 * @brief Calls onInode for every socket among a process's open files (its /proc/<pid>/fd links), with
 * procFd an open descriptor of the /proc folder. 0, or the errno of opening the process's fd folder.
 */
int ScanProcessSockets(int procFd, uint32_t pid, const std::function<void(uint64_t inode)>& onInode);

/** @brief The full path of a process's executable (its /proc/<pid>/exe link under procRoot); 0 or an errno value. */
int ReadProcessExe(const QString& procRoot, uint32_t pid, QString& path);
