/*
 * Checks and formats numeric listen addresses and opens a listening TCP socket on one.
 * ParseListenAddress splits "ADDR:PORT" at the last colon, strips IPv6 brackets, checks the port
 * digits and requires a numeric IPv4 or IPv6 host. The constructor resolves that host with
 * getaddrinfo (numeric only), then creates, binds and listens, and reads back the port actually
 * bound. Release hands the descriptor over so the destructor no longer closes it.
 */
#include "server/listen_socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

namespace pollvane::server {
namespace {

// Deleter for unique_ptr, so the getaddrinfo list is freed on every exit, throws included.
struct FreeAddressInfo {
    void operator()(addrinfo* info) const { freeaddrinfo(info); }
};

}  // namespace

std::string ListenAddress::Text() const {
    // Any colon means IPv6: host "::1" with port 8080 gives "[::1]:8080".
    const bool ipv6 = host.find(':') != std::string::npos;
    return (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

ParsedListenAddress ParseListenAddress(std::string_view text, std::string_view option) {
    const std::string name = std::string(option) + ": ";
    // The last colon, so an IPv6 host keeps its own colons; a colon first or last leaves the host
    // or port empty.
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos || colon == 0 || colon + 1 == text.size())
        return {{}, name + "\"" + std::string(text) + "\" is not ADDR:PORT"};
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    unsigned value = 0;
    for (const char c : port) {
        // Checked before each further digit, so value stays below 65535*10+10 and cannot wrap; a
        // too-large last digit, as in "70000", is caught after the loop.
        if (c < '0' || c > '9' || value > 65535) return {{}, name + "the port must be a number from 0 to 65535"};
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value > 65535) return {{}, name + "the port must be a number from 0 to 65535"};
    // An in6_addr is large enough for either family's result.
    in6_addr probe{};
    const std::string hostText(host);
    if (inet_pton(AF_INET, hostText.c_str(), &probe) != 1 && inet_pton(AF_INET6, hostText.c_str(), &probe) != 1)
        return {{}, name + "\"" + hostText + "\" is not a numeric IPv4 or IPv6 address"};
    return {{hostText, value}, {}};
}

ListenSocket::ListenSocket(const ListenAddress& address) : bound_(address) {
    // A throwing constructor runs no destructor, so this closes fd_ itself; errno is read by the
    // caller before close can change it.
    const auto fail = [this, &address](int error) {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
        const std::string reason = error == EADDRINUSE ? "the port is in use" : std::strerror(error);
        return std::runtime_error("cannot listen on " + address.Text() + ": " + reason);
    };
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(address.host.c_str(), std::to_string(address.port).c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("cannot listen on " + address.Text() + ": not a numeric address");
    const std::unique_ptr<addrinfo, FreeAddressInfo> info(found);

    fd_ = socket(info->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) throw fail(errno);
    ipv6_ = info->ai_family == AF_INET6;
    // A restart must not wait for the last run's connections to leave TIME_WAIT; it still
    // cannot share a port another process listens on.
    const int on = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(fd_, info->ai_addr, info->ai_addrlen) != 0 || listen(fd_, SOMAXCONN) != 0) throw fail(errno);
    sockaddr_storage local{};
    socklen_t length = sizeof local;
    // With port 0 the kernel picks one; if getsockname fails, bound_ keeps the port asked for.
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0)
        bound_.port = ntohs(ipv6_ ? reinterpret_cast<sockaddr_in6*>(&local)->sin6_port
                                  : reinterpret_cast<sockaddr_in*>(&local)->sin_port);
}

ListenSocket::~ListenSocket() {
    if (fd_ >= 0) close(fd_);
}

int ListenSocket::Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

}  // namespace pollvane::server
