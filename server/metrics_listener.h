#pragma once

#include <functional>
#include <string>

#include <microhttpd.h>

#include "server/listen_socket.h"

namespace pollvane::server {

// GET /metrics on a listener of its own, so that the public port never shows the server's
// insides and the port can stay on a private network. One thread and a few connections: its
// clients are a scraper or two, and a scrape takes microseconds. No access log line: a scrape
// every few seconds would drown the requests.
class MetricsListener {
public:
    // Answers on `socket` (which it takes over) with what `exposition` returns, called on the
    // listener's thread for every scrape. Throws std::runtime_error when the HTTP library cannot
    // start.
    MetricsListener(ListenSocket& socket, std::function<std::string()> exposition);
    ~MetricsListener();
    MetricsListener(const MetricsListener&) = delete;
    MetricsListener& operator=(const MetricsListener&) = delete;

private:
    static MHD_Result Access(void* self, MHD_Connection* connection, const char* url, const char* method,
                             const char* version, const char* uploadData, std::size_t* uploadSize, void** request);
    MHD_Result Answer(MHD_Connection* connection, const char* url, const char* method);

    std::function<std::string()> exposition_;
    MHD_Daemon* daemon_ = nullptr;
};

}  // namespace pollvane::server
