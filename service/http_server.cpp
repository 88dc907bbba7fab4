#include "http_server.h"

#include <microhttpd.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "access_rules_store.h"
#include "http_routes.h"
#include "service_log.h"
#include "service_metrics.h"
#include "signal_keeper.h"
#include "socket_api.h"
#include "unit_listing.h"

namespace {

using Clock = std::chrono::steady_clock;

// Limits that keep slow or hostile clients from holding the service. A
// connection idle this long is closed; a request (headers and body) must be
// in within kRequestSeconds of the connection's start or of the previous
// answer, however it trickles; one client address holds at most
// kConnectionsPerAddress of the kConnectionLimit connections; headers and
// body together fit the memory limit.
constexpr unsigned kConnectionTimeoutSeconds = 10;
constexpr auto kRequestTime = std::chrono::seconds(10);
constexpr unsigned kConnectionLimit = 1000;
constexpr unsigned kConnectionsPerAddress = 100;
constexpr std::size_t kConnectionMemory = 16 * 1024;
constexpr unsigned kMaxDaemons = 16;
constexpr std::size_t kDroppedBodyLimit = 1024 * 1024;
constexpr auto kWatchPeriod = std::chrono::milliseconds(250);

// One HTTP request from its headers to its answer.
struct Exchange {
    MHD_Connection* connection;
    Decision decision;
    std::string path;             // for the log
    std::string method;
    std::string client;           // the client's address, for the log
    std::string origin;           // the allowed Origin that CORS headers name; empty: none
    std::string body;             // the first kMaxBody bytes of it
    std::size_t received = 0;     // bytes of body so far
    bool submitted = false;       // handed to the queue (its connection suspended, or its handler waiting)
    std::atomic<bool> answered{false};  // `answer` is ready (set by the worker)
    std::condition_variable outcome_ready;  // for a handler that waits for the worker
    Answer answer;
};

// One open connection, for the request deadline: while `receiving`, its
// request must be in by `since` + kRequestTime, or its socket is shut down
// (the library then closes the connection). Guarded by `connections_lock`;
// the library tells of a close before it closes the socket, so a socket
// shut down here is always still this connection's.
struct Connection {
    MHD_socket fd;
    Clock::time_point since;
    bool receiving = true;
    bool cut = false;
};

std::mutex connections_lock;
std::vector<Connection*> connections;
std::thread watcher;
std::atomic<bool> watcher_stopping;

MHD_Daemon* daemons[kMaxDaemons];
ListenSocket daemon_sockets[kMaxDaemons];
unsigned daemon_count;
std::atomic<int> exchanges_under_way;

// Each connection has a thread of its own whose handler waits for the
// worker's outcome (listen_socket.h says where); otherwise one event thread
// serves every connection, which is suspended while the worker runs.
bool handlers_wait;
// Guards the handoff to a waiting handler. Never destroyed: the worker
// notifies under it, so the handler (whose exchange, with its condition
// variable, is deleted after its answer) goes on only once the worker has
// let go of the exchange.
std::mutex outcomes_lock;

std::string address_text(const sockaddr* address)
{
    char text[INET6_ADDRSTRLEN] = "?";
    if (address == nullptr) return text;
    if (address->sa_family == AF_INET)
        inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, text, sizeof text);
    else if (address->sa_family == AF_INET6)
        inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, text, sizeof text);
    else if (address->sa_family == AF_UNIX)
        std::snprintf(text, sizeof text, "local");
    return text;
}

std::string client_address(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
    return address_text(info != nullptr ? info->client_addr : nullptr);
}

Connection* tracked(MHD_Connection* connection)
{
    const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_SOCKET_CONTEXT);
    return info != nullptr ? static_cast<Connection*>(info->socket_context) : nullptr;
}

// The request is in (or answered early): the deadline stops, until the
// answer is done.
void request_is_in(MHD_Connection* connection)
{
    Connection* tracked_connection = tracked(connection);
    if (tracked_connection == nullptr) return;
    std::lock_guard<std::mutex> hold(connections_lock);
    tracked_connection->receiving = false;
}

void on_connection(void*, MHD_Connection* connection, void** socket_context, MHD_ConnectionNotificationCode code)
{
    std::lock_guard<std::mutex> hold(connections_lock);
    if (code == MHD_CONNECTION_NOTIFY_STARTED) {
        const MHD_ConnectionInfo* info = MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        if (info == nullptr) return;
        auto* added = new Connection{info->connect_fd, Clock::now()};
        connections.push_back(added);
        *socket_context = added;
        return;
    }
    auto* gone = static_cast<Connection*>(*socket_context);
    if (gone == nullptr) return;
    connections.erase(std::remove(connections.begin(), connections.end(), gone), connections.end());
    delete gone;
    *socket_context = nullptr;
}

// Shuts down every connection whose request is late; says the held-back
// log lines about once a second.
void run_watcher()
{
    unsigned rounds = 0;
    while (!watcher_stopping.load()) {
        std::this_thread::sleep_for(kWatchPeriod);
        const Clock::time_point now = Clock::now();
        unsigned cut = 0;
        {
            std::lock_guard<std::mutex> hold(connections_lock);
            for (Connection* connection : connections) {
                if (!connection->receiving || connection->cut || now - connection->since < kRequestTime) continue;
                shutdown(connection->fd, kShutdownBoth);
                connection->cut = true;
                ++cut;
            }
        }
        for (unsigned i = 0; i < cut; ++i)
            log_repeatable("connections closed for a late request",
                           "a connection closed: its request was not in within %lld s of its start",
                           static_cast<long long>(kRequestTime.count()));
        if (++rounds % 4 == 0) log_held_back_lines(false);
    }
}

// Failed requests get one line in the log (the first of each status in an
// interval; the rest are counted); what the client sent is shown with its
// unprintable bytes escaped. Never a header: the token stays out.
void log_failure(const Exchange& exchange, const Answer& answer, const char* reason)
{
    if (answer.status < 400) return;
    log_repeatable("HTTP answers " + std::to_string(answer.status), "%s %s from %s: %u, %s",
                   log_safe(exchange.method).c_str(), log_safe(exchange.path).c_str(), exchange.client.c_str(),
                   answer.status, log_safe(reason).c_str());
}

MHD_Result send_answer(Exchange& exchange, const Answer& answer)
{
    request_is_in(exchange.connection);
    MHD_Response* response = MHD_create_response_from_buffer(answer.body.size(), const_cast<char*>(answer.body.data()),
                                                             MHD_RESPMEM_MUST_COPY);
    if (response == nullptr) return MHD_NO;
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, answer.content_type);
    MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL, "no-store");
    MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
    if (answer.close_connection) MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    if (answer.allow != nullptr) MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, answer.allow);
    if (answer.ask_for_token)
        MHD_add_response_header(response, MHD_HTTP_HEADER_WWW_AUTHENTICATE, "Bearer realm=\"pelvan-serve\"");
    if (answer.retry_after != 0)
        MHD_add_response_header(response, MHD_HTTP_HEADER_RETRY_AFTER, std::to_string(answer.retry_after).c_str());
    if (!exchange.origin.empty()) {
        MHD_add_response_header(response, "Access-Control-Allow-Origin", exchange.origin.c_str());
        MHD_add_response_header(response, MHD_HTTP_HEADER_VARY, "Origin");
        if (answer.preflight) {
            MHD_add_response_header(response, "Access-Control-Allow-Methods", answer.allow);
            MHD_add_response_header(response, "Access-Control-Allow-Headers", "Authorization, Content-Type");
            MHD_add_response_header(response, "Access-Control-Max-Age", "600");
            if (answer.allow_private_network)
                MHD_add_response_header(response, "Access-Control-Allow-Private-Network", "true");
        }
    }
    const MHD_Result queued = MHD_queue_response(exchange.connection, answer.status, response);
    MHD_destroy_response(response);
    return queued;
}

// The worker's outcome: the answer is made here, and the waiting handler
// woken, or the connection resumed for its event thread to send it.
void on_request_done(void* context, const RequestOutcome& outcome)
{
    auto* exchange = static_cast<Exchange*>(context);
    exchange->answer = request_answer(outcome);
    if (!outcome.written) {
        log_repeatable("failed requests " + std::to_string(exchange->answer.status), "request \"%s\" from %s: %u, %s",
                       log_safe(outcome.request).c_str(), exchange->client.c_str(), exchange->answer.status,
                       outcome.reason);
    }
    if (handlers_wait) {
        std::lock_guard<std::mutex> hold(outcomes_lock);
        exchange->answered.store(true, std::memory_order_release);
        exchange->outcome_ready.notify_one();
        return;
    }
    exchange->answered.store(true, std::memory_order_release);
    MHD_resume_connection(exchange->connection);
}

// Hands the exchange to the queue; a refusal is answered at once. Where
// handlers wait, the answer is sent here once the worker's outcome is in
// (it always comes: the stop carries out every queued request before the
// HTTP side ends); otherwise the connection is suspended until the worker
// resumes it, and the next call of the handler sends it.
MHD_Result submit(Exchange& exchange)
{
    request_is_in(exchange.connection);
    exchange.submitted = true;
    if (!handlers_wait) MHD_suspend_connection(exchange.connection);
    const SubmitStatus status = submit_request(exchange.body.data(), exchange.body.size(), on_request_done, &exchange);
    if (status == SubmitStatus::kQueued) {
        if (!handlers_wait) return MHD_YES;
        {
            std::unique_lock<std::mutex> hold(outcomes_lock);
            exchange.outcome_ready.wait(hold, [&exchange] { return exchange.answered.load(std::memory_order_acquire); });
        }
        return send_answer(exchange, exchange.answer);
    }
    exchange.answer = refusal_answer(status);
    count_request_result(status == SubmitStatus::kQueueFull ? RequestResult::queue_full : RequestResult::stopping);
    log_failure(exchange, exchange.answer, status == SubmitStatus::kQueueFull ? "queue full" : "stopping");
    if (handlers_wait) return send_answer(exchange, exchange.answer);
    exchange.answered.store(true, std::memory_order_release);
    MHD_resume_connection(exchange.connection);
    return MHD_YES;
}

Answer signal_answer(const Exchange& exchange)
{
    const std::string& name = exchange.decision.name;
    const char* body = exchange.body.data();
    const std::size_t length = exchange.body.size();
    switch (exchange.decision.route) {
    case Route::put_signal: return put_signal(name, body, length);
    case Route::delete_signal: return delete_signal(name);
    case Route::list_signals: return list_signals();
    case Route::beat_watch: return beat(name);
    case Route::list_watches: return list_watches();
    case Route::alertmanager: return take_alertmanager(body, length);
    default: return error_answer(500, "no handler for this route");
    }
}

const char* header(MHD_Connection* connection, const char* name)
{
    return MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
}

// How many times the headers that frame a body were given (the library's
// lookup sees only the first of each).
struct FramingHeaders {
    unsigned content_length = 0;
    unsigned transfer_encoding = 0;
};

MHD_Result count_framing_header(void* counts, MHD_ValueKind, const char* key, const char*)
{
    auto* framing = static_cast<FramingHeaders*>(counts);
    if (strcasecmp(key, MHD_HTTP_HEADER_CONTENT_LENGTH) == 0) ++framing->content_length;
    if (strcasecmp(key, MHD_HTTP_HEADER_TRANSFER_ENCODING) == 0) ++framing->transfer_encoding;
    return MHD_YES;
}

MHD_Result handle_request(void*, MHD_Connection* connection, const char* url, const char* method,
                          const char* version, const char* upload_data, size_t* upload_size, void** context)
{
    auto* exchange = static_cast<Exchange*>(*context);
    if (exchange == nullptr) {
        exchange = new Exchange;
        exchanges_under_way.fetch_add(1);
        *context = exchange;
        exchange->connection = connection;
        exchange->path = url;
        exchange->method = method;
        exchange->client = client_address(connection);
        FramingHeaders framing;
        MHD_get_connection_values(connection, MHD_HEADER_KIND, count_framing_header, &framing);
        RequestHead head{method,
                         url,
                         header(connection, MHD_HTTP_HEADER_HOST),
                         header(connection, MHD_HTTP_HEADER_ORIGIN),
                         header(connection, MHD_HTTP_HEADER_AUTHORIZATION),
                         header(connection, MHD_HTTP_HEADER_CONTENT_LENGTH)};
        head.sec_fetch_site = header(connection, "Sec-Fetch-Site");
        head.request_private_network = header(connection, "Access-Control-Request-Private-Network");
        head.version = version;
        head.content_length_headers = framing.content_length;
        head.transfer_encoding = header(connection, MHD_HTTP_HEADER_TRANSFER_ENCODING);
        head.transfer_encoding_headers = framing.transfer_encoding;
        const std::shared_ptr<const AccessRules> rules_now = current_access_rules();
        const AccessRules& rules = *rules_now;
        exchange->decision = decide_route(head, rules);
        if (answers_to_origin(head, rules)) exchange->origin = head.origin;
        const Answer& answer = exchange->decision.answer;
        if (answer.status == 401 || answer.status == 403 || answer.status == 421) count_request_result(RequestResult::denied);
        // A refusal goes out before any body is read.
        if (exchange->decision.route == Route::answer_now && answer.status >= 400) {
            log_failure(*exchange, answer, answer.reason);
            return send_answer(*exchange, answer);
        }
        return MHD_YES;
    }

    if (*upload_size > 0) {
        // A body without Content-Length is known to be too large only as it
        // comes: the rest is read and dropped, and the answer (413) waits for
        // its end, as the library can answer only then. A body that goes on
        // past kDroppedBodyLimit gets no answer: its connection is closed.
        exchange->received += *upload_size;
        if (exchange->received <= exchange->decision.max_body)
            exchange->body.append(upload_data, *upload_size);
        *upload_size = 0;
        if (exchange->received <= kDroppedBodyLimit) return MHD_YES;
        log_repeatable("connections closed for a long body",
                       "%s %s from %s: a body of more than 1 MB without Content-Length; connection closed",
                       log_safe(exchange->method).c_str(), log_safe(exchange->path).c_str(), exchange->client.c_str());
        return MHD_NO;
    }
    if (exchange->answered.load(std::memory_order_acquire)) return send_answer(*exchange, exchange->answer);
    if (exchange->submitted) return MHD_YES;
    if (exchange->received > exchange->decision.max_body) {
        const Answer answer = error_answer(413, exchange->decision.max_body == kMaxBody ? "the body is longer than 1024 bytes"
                                                                                        : "the body is longer than 256 kB");
        log_failure(*exchange, answer, answer.reason);
        return send_answer(*exchange, answer);
    }
    // The listing is the one kept by its own thread: it neither waits for a
    // request nor makes one wait.
    if (exchange->decision.route == Route::list_units) {
        const Answer answer = listing_answer(current_units(), shown_now());
        log_failure(*exchange, answer, answer.reason);
        return send_answer(*exchange, answer);
    }
    // The signals answer once the change is kept in the state file; their
    // frames go through the queue after.
    if (exchange->decision.route != Route::answer_now && exchange->decision.route != Route::carry_out_request) {
        const Answer answer = signal_answer(*exchange);
        log_failure(*exchange, answer, answer.body.substr(0, answer.body.size() - 1).c_str());
        return send_answer(*exchange, answer);
    }
    if (exchange->decision.route == Route::answer_now) {
        if (exchange->decision.answer.status == 200 && exchange->path == "/metrics")
            exchange->decision.answer.body += keeper_metrics_text();
        return send_answer(*exchange, exchange->decision.answer);
    }
    return submit(*exchange);
}

void on_completed(void*, MHD_Connection* connection, void** context, MHD_RequestTerminationCode)
{
    // The next request on this connection has its own time.
    if (Connection* tracked_connection = tracked(connection)) {
        std::lock_guard<std::mutex> hold(connections_lock);
        tracked_connection->since = Clock::now();
        tracked_connection->receiving = true;
    }
    auto* exchange = static_cast<Exchange*>(*context);
    if (exchange == nullptr) return;
    *context = nullptr;
    delete exchange;
    exchanges_under_way.fetch_sub(1);
}

}  // namespace

bool start_http_on_socket(ListenSocket fd, std::string& error)
{
    if (daemon_count == kMaxDaemons) {
        error = "more than " + std::to_string(kMaxDaemons) + " listening sockets";
        return false;
    }
    if (daemon_count == 0) {
        start_unit_listing();
        watcher_stopping.store(false);
        watcher = std::thread(run_watcher);
        handlers_wait = http_thread_per_connection();
    }
    // The wake-up channel (MHD_USE_ITC) also lets quiesce_http stop the
    // listening thread's accepts.
    const unsigned flags = http_event_loop_flag() | MHD_USE_ITC |
                           (handlers_wait ? MHD_USE_THREAD_PER_CONNECTION : MHD_ALLOW_SUSPEND_RESUME);
    MHD_Daemon* daemon = MHD_start_daemon(
        flags, 0, nullptr, nullptr, handle_request, nullptr,
        MHD_OPTION_LISTEN_SOCKET, fd,
        MHD_OPTION_NOTIFY_COMPLETED, on_completed, nullptr,
        MHD_OPTION_NOTIFY_CONNECTION, on_connection, nullptr,
        MHD_OPTION_CONNECTION_LIMIT, kConnectionLimit,
        MHD_OPTION_PER_IP_CONNECTION_LIMIT, kConnectionsPerAddress,
        MHD_OPTION_CONNECTION_TIMEOUT, kConnectionTimeoutSeconds,
        MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_END);
    if (daemon == nullptr) {
        error = "the HTTP library could not start on the socket";
        return false;
    }
    daemons[daemon_count] = daemon;
    daemon_sockets[daemon_count] = fd;
    ++daemon_count;
    return true;
}

void quiesce_http()
{
    for (unsigned i = 0; i < daemon_count; ++i) MHD_quiesce_daemon(daemons[i]);
}

void stop_http(double seconds)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (exchanges_under_way.load() > 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    for (unsigned i = 0; i < daemon_count; ++i) {
        MHD_stop_daemon(daemons[i]);
        close_listener(daemon_sockets[i]);
    }
    daemon_count = 0;
    if (watcher.joinable()) {
        watcher_stopping.store(true);
        watcher.join();
    }
    stop_unit_listing();
    log_held_back_lines(true);
}
