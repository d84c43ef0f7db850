#pragma once

#include "ConnInfo.h"

#include <memory>

class ConnPlatform;

/** @brief Makes the platform's endpoint operations available; later calls answer at once once loaded. */
bool LoadIpHelper(ConnPlatform& platform);

/** @brief Empties rows and appends the endpoints of the family (AfAny, AfIPv4, AfIPv6) and type (0, 1, 2); 0 or an error code. */
int BuildConnRows(ConnPlatform& platform, TConnRows& rows, int family, int type);

/** @brief Appends the TCP endpoints at index start (0 also empties rows); 0 or an error code. */
int AddTcpConnRows(ConnPlatform& platform, TConnRows& rows, int family, size_t start);

/** @brief Appends the UDP endpoints at index start (0 also empties rows); 0 or an error code. */
int AddUdpConnRows(ConnPlatform& platform, TConnRows& rows, int family, size_t start);

/**
 * @brief One snapshot handed out a row at a time, so a writer holds one row instead of them all: every table is
 * read first, then each row is made as it is asked for. The platform's snapshot stays open while the reader
 * lives (owner paths are looked up as rows are made).
 */
class ConnRowReader
{
public:
    explicit ConnRowReader(ConnPlatform& platform);
    ~ConnRowReader();
    ConnRowReader(const ConnRowReader&) = delete;
    ConnRowReader& operator=(const ConnRowReader&) = delete;

    /** @brief Reads the tables of the family and type, once; 0 or an error code (the tables read before it
     * still give their rows, as with BuildConnRows). */
    int read(int family, int type);
    /** @brief How many rows are still to come. */
    size_t remaining() const;
    /** @brief Makes the next row in row (every field replaced); false when there is none. */
    bool next(TConnInfo& row);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};
