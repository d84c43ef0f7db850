#pragma once

#include <QString>

#include <cstdint>
#include <vector>

class DisconnectPlatform;
struct TcpSocketEntry;

/** @brief Whether text is a dotted IPv4 address; if so addr receives it in network byte order. */
bool TextToIPv4(const QString& text, uint32_t& addr);

/**
 * @brief The TCP connections (no listeners) to one remote address in the tables now, of every process, as
 * DisconnectRemoteIP cuts them; false when text is no address at all.
 */
bool ConnectionsToRemoteIP(DisconnectPlatform& platform, const QString& text, std::vector<TcpSocketEntry>& out);

/**
 * @brief The TCP connections (no listeners) a process holds open now; false when its sockets cannot be read
 * (lackedRights, when given, says whether for lack of rights).
 */
bool ConnectionsOfProcess(DisconnectPlatform& platform, uint32_t pid, std::vector<TcpSocketEntry>& out,
                          bool* lackedRights = nullptr);

/**
 * @brief Cuts the connections; refusals stay silent. Returns how many were cut; lackedRights, when given, is set
 * when a cut was refused for lack of rights (and left as it was otherwise).
 */
int CutConnections(DisconnectPlatform& platform, const std::vector<TcpSocketEntry>& connections,
                   bool* lackedRights = nullptr);

/**
 * @brief Cuts every TCP connection to one remote address, of every process. An IPv4 address also
 * cuts its IPv4-mapped peers (::ffff:a.b.c.d) on IPv6 sockets; an IPv6 address cuts IPv6
 * connections (a mapped one counts as its IPv4 address). False when text is no address at all;
 * refusals of the platform stay silent. cut, when given, receives how many were cut; lackedRights, when
 * given, whether a cut was refused for lack of rights (EPERM, EACCES: another user's connection).
 */
bool DisconnectRemoteIP(DisconnectPlatform& platform, const QString& text, int* cut = nullptr,
                        bool* lackedRights = nullptr);

/**
 * @brief Cuts the IPv4 and IPv6 TCP connections a process holds open; its listening sockets stay.
 * Refusals stay silent. Returns how many were cut; lackedRights, when given, receives whether the
 * process's sockets or a cut were refused for lack of rights (another user's process).
 */
int DisconnectProcess(DisconnectPlatform& platform, uint32_t pid, bool* lackedRights = nullptr);

/**
 * @brief Cuts one IPv4 TCP connection; addresses in network byte order, ports in host order.
 * True when the platform cut it.
 */
bool DeleteTcpConnection(DisconnectPlatform& platform, uint32_t localAddr, uint32_t remoteAddr, uint16_t localPort,
                         uint16_t remotePort);
