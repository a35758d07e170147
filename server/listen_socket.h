#pragma once

#include <string>
#include <string_view>

namespace pollvane::server {

// A numeric address and port to listen on: "127.0.0.1:8080", "[::1]:8080", "0.0.0.0:0".
struct ListenAddress {
    std::string host;  // without brackets
    unsigned port = 0;
    std::string Text() const;  // as given, with brackets around an IPv6 host
};

// Reads "ADDR:PORT"; an error message (for the command line, naming `option`) when it is not one.
struct ParsedListenAddress {
    ListenAddress address;
    std::string error;  // empty: read
};
ParsedListenAddress ParseListenAddress(std::string_view text, std::string_view option = "--listen");

// A socket bound to `address` and listening, close-on-exec; port 0 takes a free port.
class ListenSocket {
public:
    // Throws std::runtime_error naming the address and the reason (e.g. the port is in use).
    explicit ListenSocket(const ListenAddress& address);
    // Takes over a listening socket that systemd passed (server/systemd_socket.cpp).
    explicit ListenSocket(int passed);
    ~ListenSocket();
    ListenSocket(const ListenSocket&) = delete;
    ListenSocket& operator=(const ListenSocket&) = delete;

    int Descriptor() const { return fd_; }
    bool IsIPv6() const { return ipv6_; }
    // The address actually bound: the real port when 0 was asked for.
    const ListenAddress& Bound() const { return bound_; }
    // Hands the descriptor on: this object no longer closes it.
    int Release();

private:
    int fd_ = -1;
    bool ipv6_ = false;
    ListenAddress bound_;
};

}  // namespace pollvane::server
