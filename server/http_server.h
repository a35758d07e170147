#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>

#include <microhttpd.h>

#include "server/chart_endpoint.h"
#include "server/listen_socket.h"
#include "server/metrics.h"
#include "server/picture_responses.h"
#include "server/render_queue.h"

namespace pollvane::server {

struct FixedAnswer;
class SignatureGate;

// The limits the command line sets, with their defaults.
struct ServerSettings {
    unsigned threads = 1;                   // HTTP threads, and as many render threads
    std::size_t cacheBytes = 64u << 20;     // the picture cache
    std::int64_t maxPixels = 16'000'000;    // width x height of one picture
    std::size_t maxRequestBytes = 16384;    // the request target plus the body
    bool logQueries = false;                // the access log shows queries (they hold surveys)
    // With keys, /chart draws signed links only and the editor page is not served (it would
    // sign any visitor's link). Must outlive the server.
    const SignatureGate* signatures = nullptr;
    bool metrics = false;                   // count for MetricsText (--metrics-listen)
};

// pollvane-server's HTTP side over libmicrohttpd: /chart, /healthz, /readyz, the editor page with
// its /editor, the fixed answers, the access log and the orderly stop. It turns requests into
// ChartEndpoint and AnswerEditor calls and answers into responses, and holds no chart logic of
// its own.
class ChartServer {
public:
    // Starts answering on `socket` (which it takes over), drawing every picture's texts with
    // `text` (which must outlive the server). Throws std::runtime_error when the HTTP library
    // cannot start.
    ChartServer(const ServerSettings& settings, ListenSocket& socket, PictureText text);
    ~ChartServer();
    ChartServer(const ChartServer&) = delete;
    ChartServer& operator=(const ChartServer&) = delete;

    // Stops accepting connections, lets the requests in flight finish for up to `grace` (what
    // still waits for a render then is answered "busy"), and closes every connection.
    void Stop(std::chrono::milliseconds grace);

    // From now on /readyz answers 503, so that load balancers send new work elsewhere; everything
    // else is answered as before. Stop implies it.
    void Drain();

    // Every metric in the Prometheus text format; only with settings.metrics (else empty).
    // Throws std::bad_alloc.
    std::string MetricsText();

    // A link refused for its signature, for pollvane_signature_failures_total.
    void CountSignatureFailure() noexcept {
        if (metrics_) metrics_->CountSignatureFailure();
    }

private:
    struct Request;
    struct FixedAnswers;
    using Handler = MHD_Result (ChartServer::*)(MHD_Connection*, Request&);
    struct Route {
        std::string_view path;
        std::string_view allow;  // the methods, as the Allow header lists them
        Handler handler;
        RouteLabel metric;  // its `route` label
    };
    static const Route kRoutes[7];

    static void* StartRequest(void* self, const char* target, MHD_Connection* connection);
    static MHD_Result Access(void* self, MHD_Connection* connection, const char* url, const char* method,
                      const char* version, const char* uploadData, std::size_t* uploadSize, void** request);
    static void CompleteRequest(void* self, MHD_Connection* connection, void** request,
                                MHD_RequestTerminationCode termination);

    MHD_Result Handle(MHD_Connection* connection, Request& request, const char* method, const char* uploadData,
               std::size_t* uploadSize);
    MHD_Result BeginBody(MHD_Connection* connection, Request& request);
    MHD_Result AnswerChart(MHD_Connection* connection, Request& request);
    MHD_Result AnswerHealth(MHD_Connection* connection, Request& request);
    MHD_Result AnswerReady(MHD_Connection* connection, Request& request);
    MHD_Result AnswerEditor(MHD_Connection* connection, Request& request);
    MHD_Result AnswerPage(MHD_Connection* connection, Request& request);
    MHD_Result QueueAnswer(MHD_Connection* connection, Request& request, const Answer& answer);
    MHD_Result Queue(MHD_Connection* connection, Request& request, unsigned status, const FixedAnswer& answer);
    MHD_Result Queue(MHD_Connection* connection, Request& request, unsigned status, MHD_Response* response,
              std::size_t bodyBytes);
    void WriteAccessLine(const Request& request) const;
    void CountRequest(const Request& request) noexcept;
    void WaitForIdle(std::chrono::steady_clock::time_point deadline);

    const ServerSettings settings_;
    ChartEndpoint endpoint_;
    RenderQueue renders_;
    PictureResponses pictureResponses_;  // a hit's response, made once
    std::unique_ptr<FixedAnswers> fixed_;
    std::unique_ptr<ServerMetrics> metrics_;  // null without settings.metrics: nothing is counted
    MHD_Daemon* daemon_ = nullptr;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> draining_{false};

    // Requests between their request line and their end: what a stop waits for.
    std::mutex inFlightMutex_;
    std::condition_variable idle_;
    std::size_t inFlight_ = 0;
};

}  // namespace pollvane::server
