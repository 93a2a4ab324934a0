#pragma once
// The address structures, numeric conversions, option names and name lookup of
// the socket interface (sockaddr_in, sockaddr_in6, sockaddr_storage, AF_INET,
// inet_pton, inet_ntop, the byte-order helpers, SO_* and TCP_NODELAY,
// getaddrinfo): the POSIX socket headers, or WinSock 2's on Windows, which
// declare the same names. Only declarations: the numeric conversions need no
// socket or the network started; the rest goes with platform/net.h.

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif
