/*
 * Tests ServerMetrics, which counts requests, render times and failures from many threads and
 * writes them out as a text exposition of metric families. Each test makes calls such as
 * CountRequest and ObserveRender, then calls Exposition with a PartsSnapshot of cache and backlog
 * figures. It then reads single sample lines from the text. The helpers match a series by its name
 * and labels exactly as written, so label order and number formatting are fixed by these tests.
 */
#include "server/metrics.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace pollvane::server {
namespace {

using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::seconds;

// The value of the one sample line that starts with `series` (name and labels, as written).
double Sample(const std::string& text, const std::string& series) {
    // Prefixing a newline lets the first line match like the rest, and the trailing space keeps a
    // series from matching a longer name or label set that begins with it.
    const std::string start = "\n" + series + " ";
    const auto at = ("\n" + text).find(start);
    if (at == std::string::npos) throw std::runtime_error("no sample " + series + " in:\n" + text);
    // at indexes the padded text, one character ahead of text, so start.size() - 1 lands just past
    // the space; stod stops at the end of the line.
    return std::stod(text.substr(at + start.size() - 1));
}

bool Has(const std::string& text, const std::string& series) { return ("\n" + text).find("\n" + series + " ") != std::string::npos; }

TEST(ServerMetrics, ThreadsCountingAtOnceAddUpExactly) {
    ServerMetrics metrics({"1.2.3.4", "abc"});
    // Eight threads of 5000 each: odd threads count 200 and even threads count 304, so each code
    // gets 4 × 5000 = 20000.
    constexpr int kThreads = 8, kEach = 5000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                metrics.CountRequest(RouteLabel::Chart, t % 2 ? 200 : 304, microseconds(100));
                metrics.ObserveRender(milliseconds(3));
            }
        });
    for (auto& thread : threads) thread.join();
    // The snapshot is empty because only the counted series are under test here.
    const std::string text = metrics.Exposition({});
    EXPECT_EQ(Sample(text, R"(pollvane_http_requests_total{code="200",route="chart"})"), kThreads / 2 * kEach);
    EXPECT_EQ(Sample(text, R"(pollvane_http_requests_total{code="304",route="chart"})"), kThreads / 2 * kEach);
    EXPECT_EQ(Sample(text, R"(pollvane_http_request_duration_seconds_count{route="chart"})"), kThreads * kEach);
    // Each request took 100 µs, so the sum is 40000 × 1e-4 = 4 seconds, with a small tolerance for
    // rounding.
    EXPECT_NEAR(Sample(text, R"(pollvane_http_request_duration_seconds_sum{route="chart"})"), kThreads * kEach * 1e-4, 1e-6);
    // A 3 ms render lies above the 0.0025 bound and within 0.005, so every render is counted from
    // that bucket upward.
    EXPECT_EQ(Sample(text, R"(pollvane_render_duration_seconds_bucket{le="0.0025"})"), 0);
    EXPECT_EQ(Sample(text, R"(pollvane_render_duration_seconds_bucket{le="0.005"})"), kThreads * kEach);
    EXPECT_EQ(Sample(text, "pollvane_render_duration_seconds_count"), kThreads * kEach);
}

TEST(ServerMetrics, BucketsTakeTheSamplesOnTheirBoundsAndAreCumulative) {
    ServerMetrics metrics({"1", "f"});
    metrics.ObserveRender(milliseconds(0));                                // the first bucket
    metrics.ObserveRender(milliseconds(1));                                // on le="0.001"
    metrics.ObserveRender(milliseconds(1) + std::chrono::nanoseconds(1));  // just above it
    metrics.ObserveRender(seconds(10));                                    // on the last bound
    metrics.ObserveRender(seconds(20));                                    // +Inf only
    metrics.ObserveRender(-milliseconds(5));                               // a clock step counts as 0
    const std::string text = metrics.Exposition({});
    const struct {
        const char* le;
        double cumulative;
    } rows[] = {{"0.0005", 2}, {"0.001", 3}, {"0.0025", 4}, {"5", 4}, {"10", 5}, {"+Inf", 6}};
    for (const auto& row : rows)
        EXPECT_EQ(Sample(text, std::string("pollvane_render_duration_seconds_bucket{le=\"") + row.le + "\"}"),
                  row.cumulative)
            << row.le;
    // The sum is 0 + 0.001 + 0.001 + 10 + 20, plus 1 ns, with the negative sample adding 0: about
    // 30.002 seconds.
    EXPECT_NEAR(Sample(text, "pollvane_render_duration_seconds_sum"), 30.002, 1e-6);
}

TEST(ServerMetrics, RoutesAndCodesAreAFixedSetOfLabels) {
    ServerMetrics metrics({"1", "f"});
    // 200, 404 and 503 keep their own code label, while 418 folds into 4xx, 599 into 5xx, and 99,
    // in no class, into other.
    const struct {
        RouteLabel route;
        unsigned status;
        const char* series;
    } rows[] = {
        {RouteLabel::Editor, 200, R"(pollvane_http_requests_total{code="200",route="editor"})"},
        {RouteLabel::Healthz, 200, R"(pollvane_http_requests_total{code="200",route="healthz"})"},
        {RouteLabel::Readyz, 503, R"(pollvane_http_requests_total{code="503",route="readyz"})"},
        {RouteLabel::Other, 404, R"(pollvane_http_requests_total{code="404",route="other"})"},
        {RouteLabel::Chart, 418, R"(pollvane_http_requests_total{code="4xx",route="chart"})"},
        {RouteLabel::Chart, 599, R"(pollvane_http_requests_total{code="5xx",route="chart"})"},
        {RouteLabel::Chart, 99, R"(pollvane_http_requests_total{code="other",route="chart"})"},
    };
    for (const auto& row : rows) metrics.CountRequest(row.route, row.status, milliseconds(1));
    // Unanswered requests and signature failures are counters with no labels.
    metrics.CountUnanswered();
    metrics.CountSignatureFailure();
    metrics.CountSignatureFailure();
    const std::string text = metrics.Exposition({});
    for (const auto& row : rows) EXPECT_EQ(Sample(text, row.series), 1) << row.series;
    EXPECT_FALSE(Has(text, R"(pollvane_http_requests_total{code="200",route="chart"})")) << "no series for what never happened";
    EXPECT_EQ(Sample(text, "pollvane_http_requests_unanswered_total"), 1);
    EXPECT_EQ(Sample(text, "pollvane_signature_failures_total"), 2);
    // Every route has its duration histogram from the start, so that rates exist before traffic.
    for (const char* route : {"chart", "editor", "healthz", "readyz", "other"})
        EXPECT_TRUE(Has(text, std::string("pollvane_http_request_duration_seconds_count{route=\"") + route + "\"}"));
}

TEST(ServerMetrics, TheSnapshotAndTheBuildAreExposedAsTheyAre) {
    // The first value becomes the version label and the second the fonts label of build_info.
    ServerMetrics metrics({"2.0.1.7", "0123abcd"});
    // Cache, backlog and readiness figures are taken from the caller's snapshot at exposition
    // time; ready=false must come out as 0.
    PartsSnapshot parts;
    parts.cacheHits = 7;
    parts.cacheMisses = 3;
    parts.cacheEvictions = 2;
    parts.cacheBytes = 4096;
    parts.cacheEntries = 5;
    parts.cacheCapacityBytes = 1 << 20;
    parts.backlog = 9;
    parts.backlogCapacity = 64;
    parts.rejected = 11;
    parts.ready = false;
    const std::string text = metrics.Exposition(parts);
    const struct {
        const char* series;
        double value;
    } rows[] = {
        {"pollvane_cache_hits_total", 7},      {"pollvane_cache_misses_total", 3},
        {"pollvane_cache_evictions_total", 2}, {"pollvane_cache_bytes", 4096},
        {"pollvane_cache_entries", 5},         {"pollvane_cache_capacity_bytes", 1 << 20},
        {"pollvane_render_backlog", 9},        {"pollvane_render_backlog_capacity", 64},
        {"pollvane_rejected_total", 11},       {"pollvane_ready", 0},
        {R"(pollvane_build_info{fonts="0123abcd",version="2.0.1.7"})", 1},
    };
    // build_info has the constant value 1, and its labels must appear as fonts then version.
    for (const auto& row : rows) EXPECT_EQ(Sample(text, row.series), row.value) << row.series;
    // Each family once, with its help and type, whatever it counted.
    for (const char* family : {"pollvane_http_requests_total", "pollvane_render_duration_seconds", "pollvane_build_info"}) {
        // The leading newline and trailing space keep a longer name from matching, so one hit
        // means the family's TYPE line is written once even though it has many labelled series.
        const std::regex type(std::string("\n# TYPE ") + family + " ");
        EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), type), std::sregex_iterator()), 1) << family;
    }
}

}  // namespace
}  // namespace pollvane::server
