#pragma once

#include <QHostAddress>

#include <cstdint>

#include <sys/socket.h>

/** @brief Fills a socket address for an IPv4 or IPv6 address (with its scope, by number or interface name) and a port;
 * returns its length. */
socklen_t ToSockaddr(const QHostAddress& address, uint16_t port, sockaddr_storage& storage);
