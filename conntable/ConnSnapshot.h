#pragma once

#include "ConnInfo.h"

class ConnPlatform;

/** @brief Makes the platform's endpoint operations available; later calls answer at once once loaded. */
bool LoadIpHelper(ConnPlatform& platform);

/** @brief Empties rows and appends the endpoints of the family (0, 2, 23) and type (0, 1, 2); 0 or an error code. */
int BuildConnRows(ConnPlatform& platform, TConnRows& rows, int family, int type);

/** @brief Appends the TCP endpoints at index start (0 also empties rows); 0 or an error code. */
int AddTcpConnRows(ConnPlatform& platform, TConnRows& rows, int family, size_t start);

/** @brief Appends the UDP endpoints at index start (0 also empties rows); 0 or an error code. */
int AddUdpConnRows(ConnPlatform& platform, TConnRows& rows, int family, size_t start);
