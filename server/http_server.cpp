#include "server/http_server.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

#include "server/auto_destroy_response.h"
#include "server/editor.h"
#include "server/editor_page.h"
#include "server/signature_gate.h"
#include "version.h"

namespace pollvane::server {

// A text answer made once at start, and the length of its body for the access log.
struct FixedAnswer {
    AutoDestroyResponse response;
    std::size_t bytes = 0;
};

namespace {

using Clock = std::chrono::steady_clock;

// Fixed limits, each with its reason. Connections cost a descriptor and a small buffer each, and
// the epoll threads do not slow down with many idle ones: the total leaves room for thousands of
// keep-alive clients and slow senders beside the real work. One address may hold a quarter of it,
// so that a single client cannot take them all, while a front proxy on the same host can still
// keep hundreds open.
constexpr unsigned kConnectionLimit = 2048;
constexpr unsigned kConnectionsPerAddress = 512;
// A client that sends nothing for this long is dropped: long enough for a slow mobile link,
// short enough that half-open connections do not pile up.
constexpr unsigned kIdleTimeoutSeconds = 15;
// Room in each connection's buffer for the request headers, beside the request line.
constexpr std::size_t kHeaderRoom = 16 * 1024;
// Descriptors kept free for the listening socket, the thread pool's epoll and wake-up
// descriptors, and the few files the process opens.
constexpr rlim_t kSpareDescriptors = 64;

// A busy server asks again after one second: a render takes milliseconds, a full backlog drains
// within about a second.
constexpr const char* kRetryAfterSeconds = "1";
// Pictures never change for a given tag (the program's version is part of it).
constexpr const char* kCacheControl = "public, max-age=604800";
constexpr const char* kTextType = "text/plain; charset=utf-8";

// A response that keeps its body alive through a shared pointer until the library lets go.
MHD_Response* SharedBodyResponse(const std::shared_ptr<const std::string>& body) {
    static const std::string kEmpty;
    const std::string& bytes = body ? *body : kEmpty;
    auto* holder = new std::shared_ptr<const std::string>(body);
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        bytes.size(), const_cast<char*>(bytes.data()),
        [](void* held) { delete static_cast<std::shared_ptr<const std::string>*>(held); }, holder);
    if (!response) {
        delete holder;
        throw std::bad_alloc();
    }
    return response;
}

// Every answer with a body states its type, and the browser takes it as that type only.
void SetContentType(MHD_Response* response, std::string_view type) {
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, std::string(type).c_str());
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
}

FixedAnswer TextResponse(std::string_view text) {
    AutoDestroyResponse response(MHD_create_response_from_buffer(
        text.size(), const_cast<char*>(text.data()), MHD_RESPMEM_PERSISTENT));
    if (!response) throw std::runtime_error("cannot make the fixed HTTP answers");
    SetContentType(response.get(), kTextType);
    return {std::move(response), text.size()};
}

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); });
}

// Bytes as the access log shows them: printable ASCII as it is, everything else (the query's
// texts, control characters a client could use to forge log lines) as %XX.
void AppendPrintable(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (const unsigned char c : text) {
        if (c > 0x20 && c < 0x7F && c != '"' && c != '\\') {
            out += static_cast<char>(c);
        } else {
            const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 0xF]};
            out.append(escaped, 3);
        }
    }
}

std::string Printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    AppendPrintable(out, text);
    return out;
}

void AppendNumber(std::string& out, std::uint64_t number) {
    char digits[20];
    char* first = digits + sizeof digits;
    do {
        *--first = static_cast<char>('0' + number % 10);
        number /= 10;
    } while (number != 0);
    out.append(first, digits + sizeof digits);
}

void WriteStandardError(const std::string& line) {
    std::size_t done = 0;
    while (done < line.size()) {
        const ssize_t written = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        done += static_cast<std::size_t>(written);
    }
}

void LogLibraryMessage(void*, const char* format, va_list arguments) {
    char message[512];
    std::vsnprintf(message, sizeof message, format, arguments);
    std::string line = std::string("pollvane-server: ") + message;
    if (line.back() != '\n') line += '\n';
    WriteStandardError(line);
}

// As many connections as the descriptor limit allows, raising the soft limit towards the hard
// one first: each connection is one descriptor.
unsigned ConnectionLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 256;
    const rlim_t wanted = kConnectionLimit + kSpareDescriptors;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted) {
        limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return kConnectionLimit;
    return static_cast<unsigned>(std::max<rlim_t>(limit.rlim_cur, 2 * kSpareDescriptors) - kSpareDescriptors);
}

bool Lists(std::string_view methods, std::string_view method) {
    while (!methods.empty()) {
        const auto comma = methods.find(", ");
        if (methods.substr(0, comma) == method) return true;
        if (comma == std::string_view::npos) break;
        methods.remove_prefix(comma + 2);
    }
    return false;
}

}  // namespace

// One request, from its request line to its end. The render thread that draws its picture
// writes `answer` and then resumes the connection; the library's resume hands the connection
// back to its thread under a lock, after which that thread reads `answer`.
struct ChartServer::Request {
    Clock::time_point start = Clock::now();
    std::string target;  // path and query as sent, undecoded
    std::string method;
    const Route* route = nullptr;
    std::string body;
    bool started = false;
    bool bodyTooLarge = false;
    bool waitingForRender = false;
    Answer answer;
    unsigned status = 0;  // 0: the library answered by itself (a malformed request)
    std::size_t bytes = 0;

    std::string_view Path() const {
        std::string_view path(target);
        // The absolute form ("http://host/chart?...") that HTTP/1.1 servers must accept.
        if (const auto scheme = path.find("://"); scheme != std::string_view::npos && path.substr(0, 1) != "/") {
            const auto slash = path.find('/', scheme + 3);
            path = slash == std::string_view::npos ? std::string_view("/") : path.substr(slash);
        }
        return path.substr(0, path.find('?'));
    }
    std::string_view Query() const {
        const auto mark = target.find('?');
        return mark == std::string::npos ? std::string_view() : std::string_view(target).substr(mark + 1);
    }
    // A form's fields, and any in the address besides, read as one query.
    std::string FormQuery() const {
        std::string query(Query());
        if (!body.empty()) query += (query.empty() ? "" : "&") + body;
        return query;
    }
};

const ChartServer::Route ChartServer::kRoutes[7] = {
    {"/chart", "GET, HEAD, POST", &ChartServer::AnswerChart, RouteLabel::Chart},
    {"/healthz", "GET, HEAD", &ChartServer::AnswerHealth, RouteLabel::Healthz},
    {"/readyz", "GET, HEAD", &ChartServer::AnswerReady, RouteLabel::Readyz},
    {"/editor", "POST", &ChartServer::AnswerEditor, RouteLabel::Editor},
    {"/", "GET, HEAD", &ChartServer::AnswerPage, RouteLabel::Editor},
    {"/app.js", "GET, HEAD", &ChartServer::AnswerPage, RouteLabel::Editor},
    {"/style.css", "GET, HEAD", &ChartServer::AnswerPage, RouteLabel::Editor},
};

namespace {

// A page file as the browser must take it: its own type, run under the page's policy.
FixedAnswer PageResponse(const PageFile& file) {
    AutoDestroyResponse response(MHD_create_response_from_buffer(
        file.body.size(), const_cast<char*>(file.body.data()), MHD_RESPMEM_PERSISTENT));
    if (!response) throw std::runtime_error("cannot make the fixed HTTP answers");
    SetContentType(response.get(), file.contentType);
    MHD_add_response_header(response.get(), "Content-Security-Policy", std::string(kPageSecurityPolicy).c_str());
    MHD_add_response_header(response.get(), "Referrer-Policy", "no-referrer");
    // A new build's page is taken at once, not a cached one that no longer fits its server.
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CACHE_CONTROL, "no-cache");
    return {std::move(response), file.body.size()};
}

std::string_view UnsignedText(signing::SignatureCheck check) {
    // The fixed answers hold their texts for the process's life, line break included.
    static const std::string kTexts[] = {
        "", std::string(RefusalReason(signing::SignatureCheck::NoAccount)) + "\n",
        std::string(RefusalReason(signing::SignatureCheck::UnknownAccount)) + "\n",
        std::string(RefusalReason(signing::SignatureCheck::NoSignature)) + "\n",
        std::string(RefusalReason(signing::SignatureCheck::Mismatch)) + "\n"};
    return kTexts[static_cast<std::size_t>(check)];
}

}  // namespace

// Answers that never change, made once: the library counts their users, so every connection
// can queue the same one.
struct ChartServer::FixedAnswers {
    FixedAnswer methodNotAllowed[std::size(kRoutes)];  // by route: each has its own Allow
    FixedAnswer pages[std::size(kRoutes)];             // by route: the editor page's files
    FixedAnswer notFound = TextResponse("no such page: this server answers /, /chart, /editor, /healthz and /readyz\n");
    FixedAnswer tooLong = TextResponse("the request is longer than this server takes\n");  // 413 and 414
    FixedAnswer wrongBodyType = TextResponse("POST /chart takes an application/x-www-form-urlencoded body\n");
    FixedAnswer busy = TextResponse("the server is busy; try again\n");
    FixedAnswer closing = TextResponse("the server is stopping; try again\n");
    FixedAnswer healthy = TextResponse("ok\n");
    FixedAnswer notFoundSigning = TextResponse("no such page: this server answers /chart, /healthz and /readyz\n");
    FixedAnswer unsignedLink[5];  // by signing::SignatureCheck; none for Valid
    FixedAnswer ready = TextResponse("ready\n");
    FixedAnswer notReady = TextResponse("not ready: the server is stopping\n");

    FixedAnswers() {
        for (std::size_t i = 0; i < std::size(kRoutes); ++i) {
            methodNotAllowed[i] = TextResponse("this method is not allowed here\n");
            MHD_add_response_header(methodNotAllowed[i].response.get(), MHD_HTTP_HEADER_ALLOW,
                                    std::string(kRoutes[i].allow).c_str());
            if (kRoutes[i].handler != &ChartServer::AnswerPage) continue;
            const auto* file = std::find_if(kPageFiles, kPageFiles + kPageFileCount,
                                            [&](const PageFile& f) { return f.path == kRoutes[i].path; });
            if (file == kPageFiles + kPageFileCount) throw std::logic_error("no page file for a route");
            pages[i] = PageResponse(*file);
        }
        for (const auto check : {signing::SignatureCheck::NoAccount, signing::SignatureCheck::UnknownAccount,
                                 signing::SignatureCheck::NoSignature, signing::SignatureCheck::Mismatch})
            unsignedLink[static_cast<std::size_t>(check)] = TextResponse(UnsignedText(check));
        MHD_add_response_header(busy.response.get(), MHD_HTTP_HEADER_RETRY_AFTER, kRetryAfterSeconds);
        MHD_add_response_header(closing.response.get(), MHD_HTTP_HEADER_RETRY_AFTER, kRetryAfterSeconds);
        // Keep-alive clients must go elsewhere (another replica) while this one stops.
        MHD_add_response_header(closing.response.get(), MHD_HTTP_HEADER_CONNECTION, "close");
    }
};

ChartServer::ChartServer(const ServerSettings& settings, ListenSocket& socket, PictureText text)
    : settings_(settings),
      endpoint_(chart::LinkLimits{settings.maxPixels}, settings.cacheBytes, text),
      renders_(RenderQueue::Limits{settings.threads}),
      fixed_(std::make_unique<FixedAnswers>()),
      metrics_(settings.metrics ? std::make_unique<ServerMetrics>(BuildInfo{POLLVANE_VERSION, endpoint_.Fingerprint()})
                                : nullptr) {
    const std::size_t connectionMemory = std::max<std::size_t>(32 * 1024, settings_.maxRequestBytes + kHeaderRoom);
    const unsigned flags = MHD_USE_EPOLL_INTERNAL_THREAD | MHD_ALLOW_SUSPEND_RESUME | MHD_USE_ERROR_LOG |
                           (socket.IsIPv6() ? MHD_USE_IPv6 : 0);
    const int descriptor = socket.Descriptor();
    daemon_ = MHD_start_daemon(
        flags, 0, nullptr, nullptr, &ChartServer::Access, this,
        MHD_OPTION_EXTERNAL_LOGGER, &LogLibraryMessage, nullptr,
        MHD_OPTION_LISTEN_SOCKET, descriptor,
        MHD_OPTION_THREAD_POOL_SIZE, settings_.threads,
        MHD_OPTION_CONNECTION_LIMIT, ConnectionLimit(),
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, kIdleTimeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, connectionMemory,
        MHD_OPTION_URI_LOG_CALLBACK, &ChartServer::StartRequest, this,
        MHD_OPTION_NOTIFY_COMPLETED, &ChartServer::CompleteRequest, this,
        MHD_OPTION_END);
    if (!daemon_) {
        renders_.Close();
        throw std::runtime_error("cannot start answering on " + socket.Bound().Text());
    }
    socket.Release();  // the library closes it
}

ChartServer::~ChartServer() { Stop(std::chrono::milliseconds(0)); }

void ChartServer::Stop(std::chrono::milliseconds grace) {
    Drain();
    if (!daemon_) return;
    const auto deadline = Clock::now() + grace;
    // No new connection from here on; those already taken are answered in full while the grace
    // lasts, so that a restart on a socket handed over by systemd refuses no request. Only what
    // is still coming after it is turned away.
    const MHD_socket listening = MHD_quiesce_daemon(daemon_);
    if (listening != MHD_INVALID_SOCKET) close(listening);
    WaitForIdle(deadline);
    stopping_ = true;
    // Renders still waiting are answered "busy"; the library must not be stopped while any
    // connection is suspended, and once the render threads are joined none is.
    renders_.Close();
    WaitForIdle(std::max(deadline, Clock::now()) + std::chrono::milliseconds(500));
    MHD_stop_daemon(daemon_);
    daemon_ = nullptr;
}

void ChartServer::Drain() { draining_ = true; }

std::string ChartServer::MetricsText() {
    if (!metrics_) return {};
    PartsSnapshot parts;
    const PictureCache::Statistics cache = endpoint_.Cache().Read();
    parts.cacheHits = cache.hits;
    parts.cacheMisses = cache.misses;
    parts.cacheEvictions = cache.evictions;
    parts.cacheBytes = cache.bytes;
    parts.cacheEntries = cache.entries;
    parts.cacheCapacityBytes = cache.capacityBytes;
    const RenderQueue::Statistics renders = renders_.Read();
    parts.backlog = renders.waiting;
    parts.backlogCapacity = renders.capacity;
    parts.rejected = renders.rejected;
    parts.ready = !draining_;
    return metrics_->Exposition(parts);
}

void ChartServer::WaitForIdle(Clock::time_point deadline) {
    std::unique_lock lock(inFlightMutex_);
    idle_.wait_until(lock, deadline, [this] { return inFlight_ == 0; });
}

void* ChartServer::StartRequest(void* self, const char* target, MHD_Connection*) {
    auto* server = static_cast<ChartServer*>(self);
    auto* request = new (std::nothrow) Request;
    if (!request) return nullptr;
    try {
        request->target = target;
    } catch (const std::bad_alloc&) {
        delete request;
        return nullptr;
    }
    const std::lock_guard lock(server->inFlightMutex_);
    ++server->inFlight_;
    return request;
}

void ChartServer::CompleteRequest(void* self, MHD_Connection*, void** state, MHD_RequestTerminationCode) {
    auto* server = static_cast<ChartServer*>(self);
    auto* request = static_cast<Request*>(*state);
    if (!request) return;
    *state = nullptr;
    server->WriteAccessLine(*request);
    server->CountRequest(*request);
    delete request;
    const std::lock_guard lock(server->inFlightMutex_);
    if (--server->inFlight_ == 0) server->idle_.notify_all();
}

MHD_Result ChartServer::Access(void* self, MHD_Connection* connection, const char*, const char* method, const char*,
                               const char* uploadData, std::size_t* uploadSize, void** state) {
    auto* request = static_cast<Request*>(*state);
    if (!request) return MHD_NO;  // no memory for it: drop the connection
    try {
        return static_cast<ChartServer*>(self)->Handle(connection, *request, method, uploadData, uploadSize);
    } catch (...) {
        // Out of memory: closing the connection is the one answer left that needs none.
        return MHD_NO;
    }
}

MHD_Result ChartServer::Handle(MHD_Connection* connection, Request& request, const char* method,
                               const char* uploadData, std::size_t* uploadSize) {
    if (request.waitingForRender) {
        request.waitingForRender = false;
        return QueueAnswer(connection, request, request.answer);
    }
    if (!request.started) {
        request.started = true;
        request.method = method;
        if (stopping_) return Queue(connection, request, MHD_HTTP_SERVICE_UNAVAILABLE, fixed_->closing);
        const std::string_view path = request.Path();
        for (const auto& route : kRoutes)
            if (route.path == path) request.route = &route;
        if (!request.route) return Queue(connection, request, MHD_HTTP_NOT_FOUND, fixed_->notFound);
        if (settings_.signatures && (request.route->handler == &ChartServer::AnswerPage ||
                                     request.route->handler == &ChartServer::AnswerEditor))
            return Queue(connection, request, MHD_HTTP_NOT_FOUND, fixed_->notFoundSigning);
        if (!Lists(request.route->allow, request.method)) {
            const auto index = static_cast<std::size_t>(request.route - kRoutes);
            return Queue(connection, request, MHD_HTTP_METHOD_NOT_ALLOWED, fixed_->methodNotAllowed[index]);
        }
        if (request.target.size() > settings_.maxRequestBytes)
            return Queue(connection, request, MHD_HTTP_URI_TOO_LONG, fixed_->tooLong);
        // The answer waits for the end of the request, even without a body: answering earlier
        // would make the library close the connection instead of keeping it alive.
        if (request.method == MHD_HTTP_METHOD_POST) return BeginBody(connection, request);
        return MHD_YES;
    }
    if (*uploadSize != 0) {
        // Only a form has parameters in its body; any other body is read and dropped. A form sent
        // without a length (chunked) is read to its end but not kept past the limit.
        if (request.method == MHD_HTTP_METHOD_POST) {
            request.bodyTooLarge = request.bodyTooLarge || request.target.size() + request.body.size() +
                                                                   *uploadSize > settings_.maxRequestBytes;
            if (!request.bodyTooLarge) request.body.append(uploadData, *uploadSize);
        }
        *uploadSize = 0;
        return MHD_YES;
    }
    if (request.bodyTooLarge) return Queue(connection, request, MHD_HTTP_CONTENT_TOO_LARGE, fixed_->tooLong);
    return (this->*request.route->handler)(connection, request);
}

MHD_Result ChartServer::BeginBody(MHD_Connection* connection, Request& request) {
    // A declared length over the limit is refused before the body is read.
    if (const char* length = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH)) {
        errno = 0;
        char* end = nullptr;
        const unsigned long long bytes = std::strtoull(length, &end, 10);
        if (errno != 0 || end == length || request.target.size() + bytes > settings_.maxRequestBytes)
            return Queue(connection, request, MHD_HTTP_CONTENT_TOO_LARGE, fixed_->tooLong);
    }
    if (const char* type = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_TYPE)) {
        const std::string_view mediaType = std::string_view(type).substr(0, std::string_view(type).find(';'));
        if (!EqualIgnoringCase(mediaType, MHD_HTTP_POST_ENCODING_FORM_URLENCODED))
            return Queue(connection, request, MHD_HTTP_UNSUPPORTED_MEDIA_TYPE, fixed_->wrongBodyType);
    }
    return MHD_YES;
}

MHD_Result ChartServer::AnswerHealth(MHD_Connection* connection, Request& request) {
    return Queue(connection, request, MHD_HTTP_OK, fixed_->healthy);
}

MHD_Result ChartServer::AnswerReady(MHD_Connection* connection, Request& request) {
    if (draining_) return Queue(connection, request, MHD_HTTP_SERVICE_UNAVAILABLE, fixed_->notReady);
    return Queue(connection, request, MHD_HTTP_OK, fixed_->ready);
}

MHD_Result ChartServer::AnswerPage(MHD_Connection* connection, Request& request) {
    return Queue(connection, request, MHD_HTTP_OK, fixed_->pages[request.route - kRoutes]);
}

MHD_Result ChartServer::AnswerEditor(MHD_Connection* connection, Request& request) {
    const EditorAnswer answer = server::AnswerEditor(request.body);
    const AutoDestroyResponse response(MHD_create_response_from_buffer(
        answer.body.size(), const_cast<char*>(answer.body.data()), MHD_RESPMEM_MUST_COPY));
    if (!response) throw std::bad_alloc();
    SetContentType(response.get(), answer.contentType);
    // The answer holds the survey: nothing along the way keeps it.
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    return Queue(connection, request, answer.status, response.get(), answer.body.size());
}

MHD_Result ChartServer::AnswerChart(MHD_Connection* connection, Request& request) {
    // Without a form body, the address's query as it stands (no copy on the way to the cache).
    const std::string form = request.body.empty() ? std::string() : request.FormQuery();
    const std::string_view query = request.body.empty() ? request.Query() : std::string_view(form);
    const char* header = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_IF_NONE_MATCH);
    const std::string_view ifNoneMatch = header ? header : "";
    // Read before the check: the keys it names are no older than those the check uses.
    const std::uint64_t keys = settings_.signatures ? settings_.signatures->Generation() : 0;
    // This exact text, signature and all, passed the check under these keys before (nothing
    // unchecked is remembered where links are signed): it still does.
    if (auto recalled = endpoint_.Recall(query, ifNoneMatch, keys)) {
        request.answer = std::move(*recalled);
        return QueueAnswer(connection, request, request.answer);
    }
    // Before the cache: a picture drawn for a signed link is never handed to an unsigned one.
    if (settings_.signatures) {
        const auto check = settings_.signatures->Check(query);
        if (check != signing::SignatureCheck::Valid) {
            CountSignatureFailure();
            return Queue(connection, request, MHD_HTTP_FORBIDDEN, fixed_->unsignedLink[static_cast<std::size_t>(check)]);
        }
    }
    auto prepared = endpoint_.Prepare(query, ifNoneMatch, keys);
    if (prepared.answer) {
        request.answer = std::move(*prepared.answer);
        return QueueAnswer(connection, request, request.answer);
    }

    auto task = std::make_shared<const RenderTask>(std::move(*prepared.task));
    Request* waiting = &request;
    RenderQueue::Job job{[this, connection, waiting, task] {
                             const auto start = Clock::now();
                             waiting->answer = endpoint_.Render(*task);
                             const Answer::Kind kind = waiting->answer.kind;
                             const bool drawn = kind == Answer::Kind::Picture || kind == Answer::Kind::NotModified;
                             if (metrics_ && drawn) metrics_->ObserveRender(Clock::now() - start);
                             MHD_resume_connection(connection);
                         },
                         [connection, waiting] {
                             waiting->answer = Answer{};
                             MHD_resume_connection(connection);
                         },
                         task->Pixels()};
    const bool admitted = renders_.TrySubmit(std::move(job), [&] {
        request.waitingForRender = true;
        MHD_suspend_connection(connection);
    });
    if (admitted) return MHD_YES;
    return QueueAnswer(connection, request, Answer{});
}

namespace {

// The decorations a picture is drawn without, one header each. The messages hold only printable
// ASCII already; escaping them again as the access log does keeps a header line a header line
// whatever a message ever quotes.
void AddWarnings(MHD_Response* response, const std::vector<std::string>& warnings) {
    for (const auto& warning : warnings) {
        std::string value;
        for (const char c : warning) {
            if (c == ' ' || c == '"') value += c;
            else value += Printable(std::string_view(&c, 1));
        }
        MHD_add_response_header(response, "X-Chart-Warning", value.c_str());
    }
}

// A picture's 200, its body borrowing the answer's bytes (whoever sends it holds them).
MHD_Response* PictureResponse(const Answer& answer) {
    static const std::string kEmpty;
    const std::string& bytes = answer.body ? *answer.body : kEmpty;
    AutoDestroyResponse response(
        MHD_create_response_from_buffer(bytes.size(), const_cast<char*>(bytes.data()), MHD_RESPMEM_PERSISTENT));
    if (!response) return nullptr;
    SetContentType(response.get(), answer.contentType);
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ETAG, answer.link->entityTag.c_str());
    MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CACHE_CONTROL, kCacheControl);
    AddWarnings(response.get(), answer.link->warnings);
    // An SVG opened on its own is a document of this origin: it may run nothing.
    if (answer.contentType == "image/svg+xml")
        MHD_add_response_header(response.get(), "Content-Security-Policy", "default-src 'none'; style-src 'unsafe-inline'");
    return response.release();
}

}  // namespace

MHD_Result ChartServer::QueueAnswer(MHD_Connection* connection, Request& request, const Answer& answer) {
    switch (answer.kind) {
    case Answer::Kind::Busy:
        return Queue(connection, request, MHD_HTTP_SERVICE_UNAVAILABLE, fixed_->busy);
    case Answer::Kind::NotModified: {
        // The library sends no body with a 304, only the length the picture has.
        const AutoDestroyResponse response(SharedBodyResponse(answer.body));
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_ETAG, answer.link->entityTag.c_str());
        MHD_add_response_header(response.get(), MHD_HTTP_HEADER_CACHE_CONTROL, kCacheControl);
        AddWarnings(response.get(), answer.link->warnings);
        return Queue(connection, request, MHD_HTTP_NOT_MODIFIED, response.get(), 0);
    }
    case Answer::Kind::Picture: {
        // The request holds the picture until its end; the response, kept for the link's next
        // request, only borrows its bytes.
        if (&answer != &request.answer) request.answer = answer;
        const PictureResponses::Response response = pictureResponses_.For(request.answer, &PictureResponse);
        if (!response) throw std::bad_alloc();
        return Queue(connection, request, MHD_HTTP_OK, response.get(), answer.body ? answer.body->size() : 0);
    }
    case Answer::Kind::Validation:
    case Answer::Kind::BadRequest:
        break;
    }
    const AutoDestroyResponse response(SharedBodyResponse(answer.body));
    SetContentType(response.get(), answer.contentType);
    const unsigned status = answer.kind == Answer::Kind::BadRequest ? MHD_HTTP_BAD_REQUEST : MHD_HTTP_OK;
    return Queue(connection, request, status, response.get(), answer.body ? answer.body->size() : 0);
}

MHD_Result ChartServer::Queue(MHD_Connection* connection, Request& request, unsigned status, const FixedAnswer& answer) {
    return Queue(connection, request, status, answer.response.get(), answer.bytes);
}

MHD_Result ChartServer::Queue(MHD_Connection* connection, Request& request, unsigned status, MHD_Response* response,
                              std::size_t bodyBytes) {
    request.status = status;
    request.bytes = request.method == MHD_HTTP_METHOD_HEAD ? 0 : bodyBytes;
    return MHD_queue_response(connection, status, response);
}

void ChartServer::CountRequest(const Request& request) noexcept {
    if (!metrics_) return;
    if (!request.status) {
        metrics_->CountUnanswered();
        return;
    }
    metrics_->CountRequest(request.route ? request.route->metric : RouteLabel::Other, request.status,
                           Clock::now() - request.start);
}

void ChartServer::WriteAccessLine(const Request& request) const {
    try {
        // One buffer, filled in place: the line is written for every request.
        std::string line;
        line.reserve(request.target.size() + request.body.size() + 64);
        AppendPrintable(line, request.method.empty() ? "-" : request.method);
        line += ' ';
        AppendPrintable(line, request.Path());
        if (settings_.logQueries) {
            const std::string query = request.FormQuery();
            if (!query.empty()) {
                line += '?';
                AppendPrintable(line, query);
            }
        }
        const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - request.start);
        line += ' ';
        if (request.status) AppendNumber(line, request.status);
        else line += '-';
        line += ' ';
        AppendNumber(line, request.bytes);
        line += " bytes ";
        AppendNumber(line, static_cast<std::uint64_t>(milliseconds.count()));  // a steady clock: never negative
        line += " ms\n";
        WriteStandardError(line);
    } catch (const std::bad_alloc&) {
        // A lost log line must not take the request's end with it.
    }
}

}  // namespace pollvane::server
