#include "server/systemd_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>

namespace pollvane::server {
namespace {

// The first descriptor systemd passes (SD_LISTEN_FDS_START).
constexpr int kFirstPassedDescriptor = 3;

std::optional<long> NumberFromEnvironment(const char* name) {
    const char* text = std::getenv(name);
    if (!text || !*text) return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < 0) return std::nullopt;
    return value;
}

[[noreturn]] void Refuse(const std::string& reason) {
    throw std::runtime_error("cannot take the socket systemd passed: " + reason);
}

// The descriptor systemd passed to this process, or -1 when it passed none. The variables are
// meant for this process alone (LISTEN_PID), so they are removed: nothing started later may take
// them for its own.
int PassedDescriptor() {
    const auto pid = NumberFromEnvironment("LISTEN_PID");
    const auto count = NumberFromEnvironment("LISTEN_FDS");
    const bool forUs = pid && count && *pid == static_cast<long>(getpid());
    unsetenv("LISTEN_PID");
    unsetenv("LISTEN_FDS");
    unsetenv("LISTEN_FDNAMES");
    if (!forUs || *count == 0) return -1;
    if (*count != 1)
        Refuse(std::to_string(*count) + " sockets were passed; pollvane-server answers on one (one ListenStream=)");
    return kFirstPassedDescriptor;
}

}  // namespace

// Defined here rather than beside the other constructor: adopting a passed socket belongs to the
// socket activation, and the checks are what make a wrong unit file fail with a clear message.
ListenSocket::ListenSocket(int passed) {
    struct stat status {};
    if (fstat(passed, &status) != 0 || !S_ISSOCK(status.st_mode))
        Refuse("descriptor " + std::to_string(passed) + " is not a socket");
    int type = 0;
    int accepting = 0;
    socklen_t length = sizeof type;
    getsockopt(passed, SOL_SOCKET, SO_TYPE, &type, &length);
    length = sizeof accepting;
    getsockopt(passed, SOL_SOCKET, SO_ACCEPTCONN, &accepting, &length);
    if (type != SOCK_STREAM || !accepting) Refuse("it is not a listening stream socket (ListenStream=)");
    sockaddr_storage local{};
    length = sizeof local;
    if (getsockname(passed, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        Refuse(std::strerror(errno));
    char host[INET6_ADDRSTRLEN] = {};
    if (local.ss_family == AF_INET) {
        const auto& v4 = reinterpret_cast<const sockaddr_in&>(local);
        inet_ntop(AF_INET, &v4.sin_addr, host, sizeof host);
        bound_.port = ntohs(v4.sin_port);
    } else if (local.ss_family == AF_INET6) {
        const auto& v6 = reinterpret_cast<const sockaddr_in6&>(local);
        inet_ntop(AF_INET6, &v6.sin6_addr, host, sizeof host);
        bound_.port = ntohs(v6.sin6_port);
        ipv6_ = true;
    } else {
        Refuse("it is not an IPv4 or IPv6 socket");
    }
    bound_.host = host;
    // Not inherited by anything this process might start; and accept() must never block a
    // thread of the pool when another one took the connection first.
    fcntl(passed, F_SETFD, fcntl(passed, F_GETFD) | FD_CLOEXEC);
    fcntl(passed, F_SETFL, fcntl(passed, F_GETFL) | O_NONBLOCK);
    fd_ = passed;
}

ListenSocket OpenListenSocket(const ListenAddress& address) {
    const int passed = PassedDescriptor();
    if (passed >= 0) return ListenSocket(passed);
    return ListenSocket(address);
}

}  // namespace pollvane::server
