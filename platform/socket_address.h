#pragma once
// The address structures and numeric conversions of the socket interface
// (sockaddr_in, sockaddr_in6, sockaddr_storage, AF_INET, inet_pton,
// inet_ntop, the byte-order helpers): the POSIX socket headers, or WinSock 2's
// on Windows, which declare the same names. Only declarations: nothing here
// needs a socket or the network started.

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif
