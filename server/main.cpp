// pollvane-server: answers the chart link form over HTTP with Pollvane's own pictures, so that a
// page's <img> shows what the Chart Picture dialog shows, and no survey leaves the machine.

#include <CLI/CLI.hpp>

#include <pthread.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "chart/cairo_painter.h"
#include "chart/description.h"
#include "chart/layout.h"
#include "chart/text/cairo_glyphs.h"
#include "chart/text/cjk_region_names.h"
#include "chart/text/freetype_outlines.h"
#include "chart/text/harfbuzz_shaper.h"
#include "server/http_server.h"
#include "server/listen_socket.h"
#include "server/metrics_listener.h"
#include "server/signature_gate.h"
#include "server/systemd_socket.h"
#include "version.h"

namespace {

using namespace pollvane;

constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;  // and a missing font file

// A stop finishes the requests in flight within this. With the renders still running at its end
// and the answers they release, the whole stop stays within five seconds, which is what a
// service manager is told to wait before it kills.
constexpr std::chrono::milliseconds kStopGrace(3000);

// A drain longer than an hour is a mistake on the command line, not a plan.
constexpr unsigned kMaxDrainSeconds = 3600;

constexpr const char* kFooter =
    "Answers GET and HEAD /chart?QUERY, POST /chart with the query as a form body, GET /healthz\n"
    "(200 while the process runs) and GET /readyz (200 while it takes new work, 503 from SIGTERM on).\n"
    "GET / is the editor page: open http://ADDR:PORT/ in a browser.\n"
    "With --metrics-listen, GET /metrics answers in the Prometheus text format on that address only\n"
    "(keep it private); the public address answers 404 for it.\n"
    "Once it accepts connections it prints \"listening on http://ADDR:PORT\". One line per request\n"
    "goes to standard error. SIGTERM or SIGINT stops it after the requests in flight (up to 3 s).\n"
    "With --drain-seconds N, SIGTERM first turns /readyz to 503 and goes on answering for N seconds;\n"
    "a second SIGTERM, or SIGINT, ends the drain at once. Allow N + 5 seconds before a SIGKILL.\n"
    "With --signing-keys, /chart draws only links signed by an account of the file (icac=ACCOUNT,\n"
    "ichm=HMAC-SHA256 hex of the query without ichm; pollvane-cli sign makes them), answers others\n"
    "403, and the editor page is off. SIGHUP re-reads the file; one that cannot be used keeps the keys.\n"
    "Exit codes:\n"
    "  0  stopped by a signal\n"
    "  1  could not listen on the address (e.g. the port is in use) or start\n"
    "  2  the command line is wrong, a font file is missing, or the key file cannot be used (it\n"
    "     names the file)\n"
    "Texts are shaped in every script with a fixed list of font files (Liberation Sans, Noto,\n"
    "Noto Sans CJK, Noto Color Emoji), read once at start: fontconfig, LANG and HOME play no part.";

void Fail(const std::string& message) { std::cerr << "pollvane-server: " << message << "\n"; }

// Makes every font's FreeType face and draws the default survey's picture before any request:
// a server draws every script sooner or later, and its regular and bold Latin texts are in nearly
// every picture; cairo makes a font's scaled faces on first use, here out of the first request's
// time. Other scripts' scaled faces are made by the render threads as they come, under cairo's
// own locks.
void WarmUpFonts(const chart::text::HarfBuzzShaper& shaper, const chart::text::CairoGlyphs& glyphs) {
    for (int font = 0; font < shaper.FontCount(); ++font) shaper.FreeTypeFace(font);
    chart::RenderPng(chart::LayOutChart(chart::DescribeSurvey(SurveyRecord{}), shaper), glyphs);
}

// Waits for the first stop signal, re-reading the keys at each SIGHUP meanwhile; with a drain,
// answers on for `drainSeconds` with /readyz at 503 first, unless a second stop signal (or SIGINT,
// the impatient one) comes sooner.
void WaitForStop(const sigset_t& signals, server::ChartServer& chartServer, unsigned drainSeconds,
                 const std::function<void()>& reload) {
    int received = 0;
    while (sigwait(&signals, &received) != 0 || received == SIGHUP) {
        if (received == SIGHUP) reload();
        received = 0;
    }
    if (drainSeconds == 0 || received != SIGTERM) return;
    chartServer.Drain();
    std::cerr << "pollvane-server: draining for " << drainSeconds << " s; /readyz answers 503\n";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(drainSeconds);
    for (;;) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
        const timespec timeout{static_cast<time_t>(seconds.count()),
                               static_cast<long>(std::chrono::duration_cast<std::chrono::nanoseconds>(left - seconds).count())};
        const int signal = sigtimedwait(&signals, nullptr, &timeout);
        if (signal == SIGHUP) {
            reload();
            continue;
        }
        if (signal >= 0) return;  // a second stop signal
        if (errno != EAGAIN && errno != EINTR) return;
    }
}

std::string CjkRegionHelp() {
    std::string help = "The face for Han characters in a text with no kana or hangul to tell:";
    for (const auto& entry : chart::text::kCjkRegionNames)
        help += std::string(" ") + std::string(entry.name) + " (" + std::string(entry.shown) + "),";
    help.pop_back();
    return help;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app("Answers the chart link form over HTTP with Pollvane's chart pictures.", "pollvane-server");
    app.set_version_flag("--version", "pollvane-server " POLLVANE_VERSION);
    app.allow_windows_style_options(false);
    app.footer(kFooter);

    server::ServerSettings settings;
    settings.threads = std::max(1u, std::thread::hardware_concurrency());
    std::string listen = "127.0.0.1:8080";
    std::size_t cacheMib = 64;
    app.add_option("--listen", listen, "The numeric address and port to listen on; port 0 takes a free one")
        ->type_name("ADDR:PORT")
        ->capture_default_str();
    app.add_option("--threads", settings.threads, "HTTP threads, and as many render threads (default: the cores)")
        ->check(CLI::Range(1u, 256u))
        ->capture_default_str();
    app.add_option("--cache-mib", cacheMib, "The picture cache, in MiB; 0 keeps none")
        ->check(CLI::Range(std::size_t{0}, std::size_t{65536}))
        ->capture_default_str();
    app.add_option("--max-pixels", settings.maxPixels,
                   "The most pixels one picture may have (each side is 16 to 4000 regardless)")
        ->check(CLI::Range(std::int64_t{256}, std::int64_t{16'000'000}))
        ->capture_default_str();
    app.add_option("--max-request-bytes", settings.maxRequestBytes,
                   "The longest request target plus body; longer ones get 414 or 413")
        ->check(CLI::Range(std::size_t{256}, std::size_t{1} << 20))
        ->capture_default_str();
    std::string cjkRegion(chart::text::NameOfCjkRegion(chart::text::kDefaultCjkRegion));
    std::vector<std::string> regionNames;
    for (const auto& entry : chart::text::kCjkRegionNames) regionNames.emplace_back(entry.name);
    app.add_option("--cjk-region", cjkRegion, CjkRegionHelp())
        ->check(CLI::IsMember(regionNames))
        ->type_name("REGION")
        ->capture_default_str();
    app.add_flag("--log-queries", settings.logQueries,
                 "Write each request's query in the access log (it holds the survey's texts)");
    std::string keyFile;
    app.add_option("--signing-keys", keyFile,
                   "Draw only signed links: lines ACCOUNT SECRET; readable by its owner alone")
        ->type_name("FILE");
    std::string metricsListen;
    const CLI::Option* metricsOption = app.add_option("--metrics-listen", metricsListen,
                   "Serve GET /metrics (Prometheus) on this numeric address and port of its own; "
                   "off by default. Keep it private")
        ->type_name("ADDR:PORT");
    unsigned drainSeconds = 0;
    app.add_option("--drain-seconds", drainSeconds,
                   "After SIGTERM, answer 503 on /readyz and go on serving for this long before stopping")
        ->check(CLI::Range(0u, kMaxDrainSeconds))
        ->capture_default_str();

    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& success) {
        return app.exit(success);  // --help, --version
    } catch (const CLI::ParseError& error) {
        Fail(std::string(error.what()) + "\nRun pollvane-server --help for more.");
        return kExitUsage;
    }
    const auto address = server::ParseListenAddress(listen);
    if (!address.error.empty()) {
        Fail(address.error);
        return kExitUsage;
    }
    settings.cacheBytes = cacheMib << 20;
    std::unique_ptr<server::SignatureGate> signatures;
    if (app.count("--signing-keys")) {
        try {
            signatures = std::make_unique<server::SignatureGate>(keyFile);
        } catch (const signing::KeyFileError& error) {
            Fail(error.what());
            return kExitUsage;
        }
        settings.signatures = signatures.get();
    }
    server::ParsedListenAddress metricsAddress;
    if (metricsOption->count() > 0) {
        metricsAddress = server::ParseListenAddress(metricsListen, "--metrics-listen");
        if (!metricsAddress.error.empty()) {
            Fail(metricsAddress.error);
            return kExitUsage;
        }
        settings.metrics = true;
    }

    // The fonts before the socket: a replica without them would draw boxes into caches that
    // other replicas share, so it must not start at all.
    chart::text::ShaperOptions shaperOptions;
    shaperOptions.cjkRegion = *chart::text::CjkRegionNamed(cjkRegion);
    shaperOptions.requireAllFonts = true;
    std::unique_ptr<chart::text::HarfBuzzShaper> shaper;
    std::unique_ptr<chart::text::CairoGlyphs> glyphs;
    std::unique_ptr<chart::text::FreeTypeOutlines> outlines;
    try {
        shaper = std::make_unique<chart::text::HarfBuzzShaper>(shaperOptions);
        glyphs = std::make_unique<chart::text::CairoGlyphs>(*shaper);
        outlines = std::make_unique<chart::text::FreeTypeOutlines>(*shaper);
        WarmUpFonts(*shaper, *glyphs);
    } catch (const chart::text::FontFileMissing& missing) {
        Fail(missing.path() + ": missing or not readable; install the font packages fonts-liberation2, "
                              "fonts-noto-core, fonts-noto-cjk and fonts-noto-color-emoji");
        return kExitUsage;
    } catch (const std::exception& error) {
        Fail(error.what());
        return kExitFailed;
    }

    // Every thread started from here on inherits the mask: the signals wait for sigwait below
    // instead of interrupting a render. Writes to a closed connection report an error instead of
    // ending the process.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    signal(SIGPIPE, SIG_IGN);

    try {
        server::ListenSocket socket = server::OpenListenSocket(address.address);
        server::ChartServer chartServer(settings, socket, server::PictureText{*shaper, *glyphs, *outlines});
        // Declared after the chart server, so stopped before it: a scrape reads the server.
        std::unique_ptr<server::MetricsListener> metrics;
        std::string metricsBound;
        if (settings.metrics) {
            server::ListenSocket metricsSocket(metricsAddress.address);
            metricsBound = metricsSocket.Bound().Text();
            metrics = std::make_unique<server::MetricsListener>(metricsSocket, [&chartServer] { return chartServer.MetricsText(); });
        }
        std::cout << "listening on http://" << socket.Bound().Text() << "\n";
        if (metrics) std::cout << "metrics on http://" << metricsBound << "/metrics\n";
        std::cout << std::flush;
        WaitForStop(stopSignals, chartServer, drainSeconds, [&signatures] {
            // A reload, not a stop: the connections stay, and so do the keys if the file fails.
            if (signatures) std::cerr << "pollvane-server: " << signatures->Reload() << std::endl;
        });
        chartServer.Stop(kStopGrace);
    } catch (const std::exception& error) {
        Fail(error.what());
        return kExitFailed;
    }
    return 0;
}
