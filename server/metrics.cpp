#include "server/metrics.h"

#include <prometheus/client_metric.h>
#include <prometheus/counter.h>
#include <prometheus/gauge.h>
#include <prometheus/metric_family.h>
#include <prometheus/registry.h>
#include <prometheus/text_serializer.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <iterator>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

namespace pollvane::server {

// Where the counting goes. prometheus-cpp's Histogram takes a mutex on every Observe, and its
// Counter is one atomic double that every thread would bounce between cores; both sit on the
// request path of every HTTP and render thread. So the request path counts into cells of its
// own: integer atomics, in shards a thread picks once, added to with relaxed order (no lock, and
// a line that is written by one thread nearly always). A scrape folds the shards into the
// library's metric families and hands them, with the families kept in its registry (the build,
// the gauges set at scrape time, the rare signature failures), to its text serializer.
namespace {

constexpr std::size_t kShards = 32;  // above the HTTP plus render threads of most machines
constexpr std::string_view kRouteNames[] = {"chart", "editor", "healthz", "readyz", "other"};
constexpr std::size_t kRouteCount = std::size(kRouteNames);

// The statuses the server sends, each a `code` value of its own; any other counts under its class.
constexpr unsigned kCodes[] = {200, 304, 400, 401, 403, 404, 405, 408, 413, 414, 415, 429, 500, 503};
constexpr std::string_view kClassNames[] = {"1xx", "2xx", "3xx", "4xx", "5xx", "other"};
constexpr std::size_t kCodeSlots = std::size(kCodes) + std::size(kClassNames);

constexpr std::size_t kBucketCount = std::size(ServerMetrics::kBucketBounds) + 1;  // and +Inf

// The bounds in whole nanoseconds, so that a sample is placed with integer comparisons.
constexpr auto kBoundNanoseconds = [] {
    std::array<std::int64_t, std::size(ServerMetrics::kBucketBounds)> bounds{};
    for (std::size_t i = 0; i < bounds.size(); ++i)
        bounds[i] = static_cast<std::int64_t>(ServerMetrics::kBucketBounds[i] * 1e9 + 0.5);
    return bounds;
}();

std::size_t CodeSlot(unsigned status) {
    const auto* found = std::find(std::begin(kCodes), std::end(kCodes), status);
    if (found != std::end(kCodes)) return static_cast<std::size_t>(found - kCodes);
    const std::size_t statusClass = status >= 100 && status < 600 ? status / 100 - 1 : std::size(kClassNames) - 1;
    return std::size(kCodes) + statusClass;
}

std::string CodeName(std::size_t slot) {
    if (slot < std::size(kCodes)) return std::to_string(kCodes[slot]);
    return std::string(kClassNames[slot - std::size(kCodes)]);
}

// The thread's shard, dealt out in turn as threads first count.
std::size_t ShardOfThisThread() {
    static std::atomic<std::size_t> next{0};
    thread_local const std::size_t shard = next.fetch_add(1, std::memory_order_relaxed) % kShards;
    return shard;
}

using Cell = std::atomic<std::uint64_t>;

void Add(Cell& cell, std::uint64_t amount = 1) { cell.fetch_add(amount, std::memory_order_relaxed); }

std::uint64_t Read(const Cell& cell) { return cell.load(std::memory_order_relaxed); }

struct HistogramCells {
    Cell buckets[kBucketCount];  // each bucket's own samples, not yet cumulative
    Cell sumNanoseconds;

    void Observe(ServerMetrics::Duration elapsed) {
        const auto nanoseconds =
            std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
        // A sample on a bound belongs to that bound's bucket ("le"); past the last, to +Inf.
        const auto bucket = static_cast<std::size_t>(
            std::lower_bound(kBoundNanoseconds.begin(), kBoundNanoseconds.end(), nanoseconds) - kBoundNanoseconds.begin());
        Add(buckets[bucket]);
        Add(sumNanoseconds, static_cast<std::uint64_t>(nanoseconds));
    }
};

// A histogram summed over the shards, as the library's client metric.
struct FoldedHistogram {
    std::uint64_t buckets[kBucketCount] = {};
    std::uint64_t sumNanoseconds = 0;

    void Fold(const HistogramCells& cells) {
        for (std::size_t i = 0; i < kBucketCount; ++i) buckets[i] += Read(cells.buckets[i]);
        sumNanoseconds += Read(cells.sumNanoseconds);
    }
    prometheus::ClientMetric Metric(std::vector<prometheus::ClientMetric::Label> labels) const {
        prometheus::ClientMetric metric;
        metric.label = std::move(labels);
        std::uint64_t cumulative = 0;
        for (std::size_t i = 0; i < kBucketCount; ++i) {
            cumulative += buckets[i];
            const double bound = i < std::size(ServerMetrics::kBucketBounds) ? ServerMetrics::kBucketBounds[i]
                                                                             : std::numeric_limits<double>::infinity();
            metric.histogram.bucket.push_back({cumulative, bound});
        }
        metric.histogram.sample_count = cumulative;
        metric.histogram.sample_sum = static_cast<double>(sumNanoseconds) / 1e9;
        return metric;
    }
};

prometheus::MetricFamily Family(std::string name, std::string help, prometheus::MetricType type) {
    prometheus::MetricFamily family;
    family.name = std::move(name);
    family.help = std::move(help);
    family.type = type;
    return family;
}

prometheus::MetricFamily CounterOf(std::string name, std::string help, std::uint64_t value) {
    auto family = Family(std::move(name), std::move(help), prometheus::MetricType::Counter);
    family.metric.emplace_back().counter.value = static_cast<double>(value);
    return family;
}

}  // namespace

struct alignas(64) ServerMetrics::Cells {
    Cell requests[kRouteCount][kCodeSlots];
    HistogramCells durations[kRouteCount];
    HistogramCells renders;
    Cell unanswered;
};

struct ServerMetrics::Families {
    prometheus::Registry registry;
    prometheus::Counter& signatureFailures =
        prometheus::BuildCounter()
            .Name("pollvane_signature_failures_total")
            .Help("Chart links refused for a missing or wrong signature.")
            .Register(registry)
            .Add({});
    prometheus::Gauge& cacheBytes = MakeGauge("pollvane_cache_bytes", "What the cached pictures cost, in bytes, keys and bookkeeping included.");
    prometheus::Gauge& cacheCapacityBytes = MakeGauge("pollvane_cache_capacity_bytes", "The most the picture cache may hold, in bytes (--cache-mib).");
    prometheus::Gauge& cacheEntries = MakeGauge("pollvane_cache_entries", "Pictures in the cache.");
    prometheus::Gauge& backlog = MakeGauge("pollvane_render_backlog", "Pictures waiting for a render thread.");
    prometheus::Gauge& backlogCapacity = MakeGauge("pollvane_render_backlog_capacity", "The most pictures that may wait; beyond it requests get 503.");
    prometheus::Gauge& ready = MakeGauge("pollvane_ready", "1 while /readyz answers 200, 0 while the server drains or stops.");
    std::mutex scrape;  // the gauges above are set, then read, by one scrape at a time

    explicit Families(const BuildInfo& build) {
        prometheus::BuildGauge()
            .Name("pollvane_build_info")
            .Help("Always 1: the program's version and the fingerprint of its fonts, as in the entity tags.")
            .Register(registry)
            .Add({{"version", build.version}, {"fonts", build.fonts}})
            .Set(1);
    }

private:
    prometheus::Gauge& MakeGauge(const std::string& name, const std::string& help) {
        return prometheus::BuildGauge().Name(name).Help(help).Register(registry).Add({});
    }
};

ServerMetrics::ServerMetrics(const BuildInfo& build)
    : cells_(std::make_unique<Cells[]>(kShards)), families_(std::make_unique<Families>(build)) {}

ServerMetrics::~ServerMetrics() = default;

void ServerMetrics::CountRequest(RouteLabel route, unsigned status, Duration elapsed) noexcept {
    Cells& cells = cells_[ShardOfThisThread()];
    const auto routeIndex = static_cast<std::size_t>(route);
    Add(cells.requests[routeIndex][CodeSlot(status)]);
    cells.durations[routeIndex].Observe(elapsed);
}

void ServerMetrics::CountUnanswered() noexcept { Add(cells_[ShardOfThisThread()].unanswered); }

void ServerMetrics::ObserveRender(Duration elapsed) noexcept { cells_[ShardOfThisThread()].renders.Observe(elapsed); }

void ServerMetrics::CountSignatureFailure() noexcept { families_->signatureFailures.Increment(); }

std::string ServerMetrics::Exposition(const PartsSnapshot& parts) const {
    std::uint64_t requests[kRouteCount][kCodeSlots] = {};
    FoldedHistogram durations[kRouteCount];
    FoldedHistogram renders;
    std::uint64_t unanswered = 0;
    for (std::size_t shard = 0; shard < kShards; ++shard) {
        const Cells& cells = cells_[shard];
        for (std::size_t route = 0; route < kRouteCount; ++route) {
            for (std::size_t code = 0; code < kCodeSlots; ++code) requests[route][code] += Read(cells.requests[route][code]);
            durations[route].Fold(cells.durations[route]);
        }
        renders.Fold(cells.renders);
        unanswered += Read(cells.unanswered);
    }

    auto requestsFamily = Family("pollvane_http_requests_total", "HTTP requests answered, by route and status code.",
                                 prometheus::MetricType::Counter);
    auto durationFamily = Family("pollvane_http_request_duration_seconds",
                                 "Time from a request's first line to its answer's end, by route.",
                                 prometheus::MetricType::Histogram);
    for (std::size_t route = 0; route < kRouteCount; ++route) {
        const std::string routeName(kRouteNames[route]);
        for (std::size_t code = 0; code < kCodeSlots; ++code) {
            if (requests[route][code] == 0) continue;
            auto& metric = requestsFamily.metric.emplace_back();
            metric.label = {{"code", CodeName(code)}, {"route", routeName}};
            metric.counter.value = static_cast<double>(requests[route][code]);
        }
        durationFamily.metric.push_back(durations[route].Metric({{"route", routeName}}));
    }
    auto renderFamily = Family("pollvane_render_duration_seconds", "Time to lay out and encode one picture.",
                               prometheus::MetricType::Histogram);
    renderFamily.metric.push_back(renders.Metric({}));

    std::vector<prometheus::MetricFamily> families;
    {
        const std::lock_guard lock(families_->scrape);
        families_->cacheBytes.Set(static_cast<double>(parts.cacheBytes));
        families_->cacheCapacityBytes.Set(static_cast<double>(parts.cacheCapacityBytes));
        families_->cacheEntries.Set(static_cast<double>(parts.cacheEntries));
        families_->backlog.Set(static_cast<double>(parts.backlog));
        families_->backlogCapacity.Set(static_cast<double>(parts.backlogCapacity));
        families_->ready.Set(parts.ready ? 1 : 0);
        families = families_->registry.Collect();
    }
    families.push_back(std::move(requestsFamily));
    families.push_back(std::move(durationFamily));
    families.push_back(CounterOf("pollvane_http_requests_unanswered_total",
                                 "Requests that ended with no answer of the server's: malformed ones the HTTP "
                                 "library refused, and clients that left first.",
                                 unanswered));
    families.push_back(std::move(renderFamily));
    families.push_back(CounterOf("pollvane_cache_hits_total", "Pictures found in the cache.", parts.cacheHits));
    families.push_back(CounterOf("pollvane_cache_misses_total", "Pictures looked for in the cache and not found.",
                                 parts.cacheMisses));
    families.push_back(CounterOf("pollvane_cache_evictions_total", "Pictures dropped from the cache to make room.",
                                 parts.cacheEvictions));
    families.push_back(CounterOf("pollvane_rejected_total",
                                 "Requests answered 503 because the render backlog was full.", parts.rejected));
    return prometheus::TextSerializer().Serialize(families);
}

}  // namespace pollvane::server
