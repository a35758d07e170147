#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace pollvane::server {

// Every family pollvane-server exposes, registered in this one place, and the cells that the
// request path counts into. Nothing here knows HTTP or charts: the HTTP layer says what happened,
// and hands over at scrape time what its parts (the cache, the render queue) counted themselves.

// The `route` label: the few paths worth telling apart, everything else "other" (a client must
// not be able to make new series by asking for new paths).
enum class RouteLabel : unsigned char { Chart, Editor, Healthz, Readyz, Other };

// The `pollvane_build_info` labels.
struct BuildInfo {
    std::string version;  // as --version prints it, without the program's name
    std::string fonts;    // the fonts' fingerprint, as in every entity tag
};

// What the server's parts counted under the locks they take anyway, read once per scrape.
struct PartsSnapshot {
    std::uint64_t cacheHits = 0;
    std::uint64_t cacheMisses = 0;
    std::uint64_t cacheEvictions = 0;
    std::size_t cacheBytes = 0;
    std::size_t cacheEntries = 0;
    std::size_t cacheCapacityBytes = 0;
    std::size_t backlog = 0;          // pictures waiting for a render thread
    std::size_t backlogCapacity = 0;  // the most that may wait
    std::uint64_t rejected = 0;       // turned away for a full backlog
    bool ready = true;                // /readyz answers 200
};

class ServerMetrics {
public:
    using Duration = std::chrono::steady_clock::duration;

    explicit ServerMetrics(const BuildInfo& build);
    ~ServerMetrics();
    ServerMetrics(const ServerMetrics&) = delete;
    ServerMetrics& operator=(const ServerMetrics&) = delete;

    // One answered request: its route, its status and the time from its request line to its end.
    // A status the server does not send counts under its class ("5xx"). Any thread; no lock.
    void CountRequest(RouteLabel route, unsigned status, Duration elapsed) noexcept;
    // A request that ended with no answer of ours: refused by the HTTP library as malformed, or
    // the client left first.
    void CountUnanswered() noexcept;
    // One picture drawn. Any thread; no lock.
    void ObserveRender(Duration elapsed) noexcept;
    // A link refused for a missing or wrong signature.
    void CountSignatureFailure() noexcept;

    // Every family in the Prometheus text format (version 0.0.4). Throws std::bad_alloc.
    std::string Exposition(const PartsSnapshot& parts) const;

    // The upper bounds of both duration histograms' buckets, in seconds: 0.5 ms to 10 s.
    static constexpr double kBucketBounds[] = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                               0.1,    0.25,  0.5,    1,     2.5,  5,     10};

private:
    struct Cells;
    struct Families;
    std::unique_ptr<Cells[]> cells_;
    std::unique_ptr<Families> families_;
};

}  // namespace pollvane::server
