/*
 * Serves a single page of metrics over HTTP on a socket handed over by the caller, using a
 * libmicrohttpd daemon with its own polling thread. The daemon calls Access for each request. The
 * first call only marks the request. Later calls discard any body and then pass to Answer, which
 * picks a 404, a 405 or a 200 carrying whatever the exposition callback returns. Every answer goes
 * through QueueText, which copies the body into a response and adds the same no-sniff and no-store
 * headers.
 */
#include "server/metrics_listener.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "server/auto_destroy_response.h"

namespace pollvane::server {
namespace {

// Scrapers are few; the rest of the limits follow the public listener's reasons.
constexpr unsigned kConnectionLimit = 16;
constexpr unsigned kIdleTimeoutSeconds = 15;
constexpr std::size_t kConnectionMemory = 32 * 1024;

// The content type that scrapers expect for the text exposition format; error pages use plain text
// instead.
constexpr std::string_view kExpositionType = "text/plain; version=0.0.4; charset=utf-8";
constexpr std::string_view kTextType = "text/plain; charset=utf-8";

// Marks a request whose headers have been seen: the answer waits for its end.
char requestSeen;

MHD_Result QueueText(MHD_Connection* connection, unsigned status, std::string_view type, const std::string& body,
                     const char* allow = nullptr) {
    const AutoDestroyResponse response(
        MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()), MHD_RESPMEM_MUST_COPY));
    if (!response) return MHD_NO;
    // The copy supplies the terminating null that a string_view need not have.
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CONTENT_TYPE, std::string(type).c_str());
    MHD_add_response_header(response.get(), "X-Content-Type-Options", "nosniff");
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    if (allow) MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ALLOW, allow);
    // The wrapper drops this function's reference on return; once queued, the library holds its
    // own. MHD_NO closes the connection.
    return MHD_queue_response(connection, status, response.get());
}

void LogLibraryMessage(void*, const char* format, va_list arguments) {
    char message[512];
    // Longer messages are cut to 511 characters.
    std::vsnprintf(message, sizeof message, format, arguments);
    // A newline is added only when the message lacks one: "bind failed" gets one, "bind failed\n"
    // is printed as is. The empty check keeps strlen() - 1 from wrapping.
    std::fprintf(stderr, "pollvane-server: metrics: %s%s", message,
                 message[0] && message[std::strlen(message) - 1] == '\n' ? "" : "\n");
}

}  // namespace

MetricsListener::MetricsListener(ListenSocket& socket, std::function<std::string()> exposition)
    : exposition_(std::move(exposition)) {
    // The IPv6 flag must match the family of the socket that is passed in, because the library
    // does not open the socket itself.
    const unsigned flags = MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ERROR_LOG |
                           (socket.IsIPv6() ? MHD_USE_IPv6 : 0);
    daemon_ = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &MetricsListener::Access, this,
        MHD_OPTION_EXTERNAL_LOGGER, &LogLibraryMessage, nullptr,
        MHD_OPTION_LISTEN_SOCKET, socket.Descriptor(),
        MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
        MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_END);
    if (!daemon_) throw std::runtime_error("cannot start answering on " + socket.Bound().Text());
    // The socket is released only after the daemon started. If the start throws, the ListenSocket
    // still owns the descriptor.
    socket.Release();  // the library closes it
}

MetricsListener::~MetricsListener() {
    if (daemon_) MHD_stop_daemon(daemon_);
}

MHD_Result MetricsListener::Access(void* self, MHD_Connection* connection, const char* url, const char* method,
                                   const char*, const char*, std::size_t* uploadSize, void** request) {
    // The library first calls here with *request null, once the headers are read. Returning
    // MHD_YES without queuing lets it go on reading the body, and the non-null mark tells later
    // calls apart.
    if (!*request) {
        *request = &requestSeen;
        return MHD_YES;
    }
    if (*uploadSize != 0) {  // a body means nothing here: read and dropped
        *uploadSize = 0;
        return MHD_YES;
    }
    try {
        // Runs on the daemon's thread, so the exposition callback must be callable from there.
        return static_cast<MetricsListener*>(self)->Answer(connection, url, method);
    } catch (...) {
        return MHD_NO;  // out of memory: closing the connection needs none
    }
}

MHD_Result MetricsListener::Answer(MHD_Connection* connection, const char* url, const char* method) {
    // Only the exact path matches; "/metrics/" gets the 404.
    if (std::string_view(url) != "/metrics")
        return QueueText(connection, MHD_HTTP_NOT_FOUND, kTextType, "no such page: this listener answers /metrics\n");
    const std::string_view verb(method);
    if (verb != MHD_HTTP_METHOD_GET && verb != MHD_HTTP_METHOD_HEAD)
        return QueueText(connection, MHD_HTTP_METHOD_NOT_ALLOWED, kTextType, "this method is not allowed here\n",
                         "GET, HEAD");
    return QueueText(connection, MHD_HTTP_OK, kExpositionType, exposition_());
}

}  // namespace pollvane::server
