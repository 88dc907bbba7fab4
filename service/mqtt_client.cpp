#include "mqtt_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "json_reading.h"
#include "mqtt_backoff.h"
#include "mqtt_delivery_file.h"
#include "mqtt_redelivery.h"
#include "outcome_json.h"
#include "request_queue.h"
#include "service_log.h"
#include "service_metrics.h"
#include "signal_keeper.h"
#include "socket_api.h"
#include "unit_listing_json.h"
#include "unit_watch.h"

namespace {

using Clock = std::chrono::steady_clock;

// A session the broker keeps for as long as it is willing to (its
// persistent_client_expiration decides).
constexpr std::uint32_t kSessionNeverExpires = 0xFFFFFFFFu;
// How long one pass of libmosquitto's loop may wait: bounds how late a stop
// or a change of the units is seen.
constexpr int kLoopMilliseconds = 100;
// A change of the units is listed once it has settled for this long.
constexpr auto kUnitsSettle = std::chrono::milliseconds(250);
// After a request that reached no unit, the units are listed again at most this often.
constexpr auto kUnitsRecheckGap = std::chrono::seconds(1);
// How much of a refused payload its result shows.
constexpr std::size_t kShownStart = 100;
// How long a stop may take to write the last acknowledgements, "offline"
// and the DISCONNECT, and to see the broker close the connection: a busy
// broker may take seconds to read what it has been sent (each read may
// write its persistence file), so the stop waits for as long as the broker
// keeps answering (its PUBACKs to the results, its next messages), and gives
// up after kLeaveQuiet without a byte from it, or kLeaveWait in all.
constexpr auto kLeaveWait = std::chrono::seconds(8);
constexpr auto kLeaveQuiet = std::chrono::seconds(1);
// How long a stop waits for the requests already taken to be queued and
// carried out (a full queue: 32 of them at 20 ms each, and those in flight).
constexpr auto kStopWait = std::chrono::seconds(10);
// What of it the thread leaves unused when leaving the broker, so that the
// stop sees it end (and the connection closed by the broker) in time.
constexpr auto kJoinMargin = std::chrono::milliseconds(500);
// The largest packet the broker may send: the longest request (1024 bytes),
// its topic and its properties (response topic, correlation data) with room
// to spare. The broker drops larger ones instead of sending them.
constexpr std::uint32_t kMaxPacketSize = 4096;
// QoS 1 requests the broker may have in flight to the service.
constexpr int kReceiveMaximum = 20;
// After another client with the same id took the session: the first wait
// before taking it back, and the longest, so that two services given the
// same prefix on one machine do not take it from each other for ever.
constexpr auto kTakenOverFirst = std::chrono::seconds(60);
constexpr auto kTakenOverLongest = std::chrono::minutes(15);

struct Counters {
    std::atomic<int> connected{0};
    std::atomic<unsigned long long> connects{0};
    std::atomic<unsigned long long> messages{0};
    std::atomic<unsigned long long> repeats{0};
    std::atomic<unsigned long long> results{0};
};

struct Client {
    MqttOptions options;
    std::string state_directory;   // where the deliveries' history is kept over a stop; "": not kept
    mosquitto* mosq = nullptr;
    mosquitto_property* connect_properties = nullptr;
    std::thread thread;

    std::mutex lock;  // guards the fields below it
    std::condition_variable wake;  // stopping, finished, next_result
    bool stopping = false;
    Clock::time_point leave_by;    // when stopping: the end of the time the thread has to leave the broker
    bool finished = false;
    bool publishing = true;        // results are still published
    std::string units_published;   // the units JSON last sent
    bool units_due = false;        // a listing is wanted at units_due_at
    Clock::time_point units_due_at;
    Clock::time_point last_recheck;
    std::string library_error;     // libmosquitto's last error line (TLS: what OpenSSL said)
    // Results wait here until those of all earlier requests are out, so that
    // they are published in the order the requests came.
    struct Result {
        bool ready = false;
        std::string json;          // empty: nothing to publish
        std::string response_topic, correlation;
    };
    std::map<std::uint64_t, Result> results;
    std::uint64_t next_request = 0, next_result = 0;
    // Held while anything goes out from another thread than the client's,
    // so that results keep their order and mosq is not destroyed meanwhile.
    std::mutex publish_lock;

    // Used on the client's thread alone.
    RedeliveryHistory history;
    std::string last_failure;      // the connection failure last logged
    bool session_up = false;       // the broker accepted the connection now being served
    Clock::time_point session_start;  // when it did
    bool refused = false;          // the broker refused it (the line is logged)
    int disconnect_reason = 0;     // the reason of the broker's DISCONNECT, when it sent one
    int subscriptions_pending = 0; // the broker's answers to this connection's subscriptions still to come

    Counters counters;
};

Client* client = nullptr;

std::string broker_name(const MqttOptions& options)
{
    const bool literal6 = options.host.find(':') != std::string::npos;
    return std::string(options.tls ? "mqtts://" : "mqtt://") + (literal6 ? "[" : "") + options.host +
           (literal6 ? "]" : "") + ":" + std::to_string(options.port);
}

bool is_stopping()
{
    std::lock_guard<std::mutex> hold(client->lock);
    return client->stopping;
}

// Why a connection ended or could not be made, in words.
std::string failure_text(int rc, int error_number)
{
    switch (rc) {
    case MOSQ_ERR_ERRNO: return socket_error_text(error_number);
    case MOSQ_ERR_TLS: {
        std::lock_guard<std::mutex> hold(client->lock);
        return client->library_error.empty() ? "a TLS error" : "a TLS error (" + client->library_error + ")";
    }
    case MOSQ_ERR_KEEPALIVE: return "no answer within the keepalive time";
    case MOSQ_ERR_CONN_LOST: return "the connection was lost";
    case MOSQ_ERR_NO_CONN: return "the connection was closed";
    default: return mosquitto_strerror(rc);
    }
}

void want_units(Clock::time_point when)
{
    std::lock_guard<std::mutex> hold(client->lock);
    if (!client->units_due || when < client->units_due_at) client->units_due_at = when;
    client->units_due = true;
}

void publish_units(const std::string& json, bool always)
{
    std::lock_guard<std::mutex> in_order(client->publish_lock);
    {
        std::lock_guard<std::mutex> hold(client->lock);
        if (!client->publishing || (!always && json == client->units_published)) return;
        client->units_published = json;
    }
    mosquitto_publish_v5(client->mosq, nullptr, client->options.units_topic.c_str(), static_cast<int>(json.size()),
                         json.data(), 1, true, nullptr);
}

void units_listed(void* always, UnitListing& listing)
{
    if (!listing.stopping) publish_units(unit_listing_json(listing), always != nullptr);
}

// Asks the worker for the units; `always`: publish even when unchanged (a new connection).
void ask_for_units(bool always)
{
    submit_unit_listing(units_listed, always ? client : nullptr);
}

// One result, to PREFIX/result and, when the request named one, to its response topic.
void publish_result(const std::string& json, const std::string& response_topic, const std::string& correlation)
{
    mosquitto_property* properties = nullptr;
    mosquitto_property_add_string(&properties, MQTT_PROP_CONTENT_TYPE, "application/json");
    mosquitto_publish_v5(client->mosq, nullptr, client->options.result_topic.c_str(), static_cast<int>(json.size()),
                         json.data(), 1, false, properties);
    if (!response_topic.empty()) {
        if (!correlation.empty())
            mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                          static_cast<std::uint16_t>(correlation.size()));
        mosquitto_publish_v5(client->mosq, nullptr, response_topic.c_str(), static_cast<int>(json.size()), json.data(),
                             1, false, properties);
    }
    mosquitto_property_free_all(&properties);
    ++client->counters.results;
}

// A request's place in the order of results.
std::uint64_t expect_result(const std::string& response_topic, const std::string& correlation)
{
    std::lock_guard<std::mutex> hold(client->lock);
    const std::uint64_t number = client->next_request++;
    Client::Result& result = client->results[number];
    result.response_topic = response_topic;
    result.correlation = correlation;
    return number;
}

// The result of request `number` is known (`json` empty: none to publish);
// publishes it and every later one already known once all before it are out.
void finish_result(std::uint64_t number, const std::string& json)
{
    std::lock_guard<std::mutex> in_order(client->publish_lock);
    std::vector<Client::Result> ready;
    {
        std::lock_guard<std::mutex> hold(client->lock);
        Client::Result& result = client->results[number];
        result.ready = true;
        result.json = json;
        for (auto next = client->results.find(client->next_result); next != client->results.end() && next->second.ready;
             next = client->results.find(client->next_result)) {
            if (client->publishing && !next->second.json.empty()) ready.push_back(std::move(next->second));
            client->results.erase(next);
            ++client->next_result;
        }
        if (client->next_result == client->next_request) client->wake.notify_all();  // a stop may wait for this
    }
    for (const Client::Result& result : ready) publish_result(result.json, result.response_topic, result.correlation);
}

// Whether `topic` is `own` or a topic under it.
bool is_within(const std::string& topic, const std::string& own)
{
    return topic.compare(0, own.size(), own) == 0 && (topic.size() == own.size() || topic[own.size()] == '/');
}

// PREFIX/signals and PREFIX/watches: the signals' messages (signal_keeper.h).
std::string signals_topic() { return client->options.prefix + "/signals"; }
std::string watches_topic() { return client->options.prefix + "/watches"; }

// Why a message is not taken, before it reaches the queue or the signals;
// nullptr when it may be taken. A signal's body is bounded by the packet size alone.
const char* refusal_of(const mosquitto_message* message, const std::string& response_topic, bool signal)
{
    if (!signal && message->payloadlen > static_cast<int>(kMaxRequestTail)) return "the request is longer than 1024 bytes";
    if (!response_topic.empty()) {
        // Answers go where the service's own messages are read as true:
        // a client that may only send requests must not write those.
        const MqttOptions& options = client->options;
        bool own = is_within(response_topic, options.status_topic) || is_within(response_topic, options.units_topic) ||
                   is_within(response_topic, options.request_topic) || is_within(response_topic, signals_topic()) ||
                   is_within(response_topic, watches_topic());
        for (const std::string& group : options.group_topics) own |= is_within(response_topic, group);
        if (own) return "the response topic is one of the service's own topics (status, units, requests, signals, watches)";
    }
    return nullptr;
}

// A signal's or a beat's answer as its result: the answer's JSON without the
// HTTP status that an error's holds. The refusal is logged.
std::string signal_result(const Answer& answer, const char* topic)
{
    Json body = Json::parse(answer.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) return "{\"error\":\"no answer\"}";
    if (answer.status != 200) {
        body.erase("status");
        const std::string* error = string_member(body, "error");
        log_line("MQTT message on %s: %s", log_safe(topic).c_str(), error ? log_safe(*error).c_str() : "refused");
    }
    return json_text(body);
}

// A message that has come and cannot be queued, as the stop gave up on it:
// this thread never returns to libmosquitto, which would acknowledge it.
[[noreturn]] void hold_forever()
{
    std::unique_lock<std::mutex> hold(client->lock);
    for (;;) client->wake.wait(hold);
}

// A request in the queue: where its result goes in the order of results.
struct QueuedRequest {
    std::uint64_t number;
    std::string topic;
};

void request_done(void* context, const RequestOutcome& outcome)
{
    auto* request = static_cast<QueuedRequest*>(context);
    if (!outcome.written)
        log_line("MQTT request \"%s\" on %s: %s", log_safe(outcome.request).c_str(), log_safe(request->topic).c_str(),
                 outcome.reason);
    finish_result(request->number, outcome_json(outcome));
    delete request;
    if (outcome.result == RequestResult::no_unit || outcome.result == RequestResult::write_failed) {
        // A unit may have gone: list them again, though not after every such request.
        const Clock::time_point now = Clock::now();
        bool due = false;
        {
            std::lock_guard<std::mutex> hold(client->lock);
            due = now - client->last_recheck >= kUnitsRecheckGap;
            if (due) client->last_recheck = now;
        }
        if (due) want_units(now);
    }
}

// Puts a request in its unit's queue, waiting while that queue is full;
// false when the service stops first.
bool queue_request(const char* payload, std::size_t length, QueuedRequest* request)
{
    return submit_request_waiting(payload, length, request_done, request) == SubmitStatus::kQueued;
}

// libmosquitto has queued the acknowledgement of a QoS 1 message before it
// calls this, and writes it once this has returned: so this returns only
// once the request is in the device queue (or skipped on purpose).
void on_message(mosquitto*, void*, const mosquitto_message* message, const mosquitto_property* properties)
{
    ++client->counters.messages;
    const std::size_t length = message->payloadlen > 0 ? static_cast<std::size_t>(message->payloadlen) : 0;
    const char* payload = static_cast<const char*>(message->payload);
    if (message->qos > 0 && client->history.is_repeat(message->mid, message->topic, payload, length)) {
        // Carried out when it first came; its acknowledgement was lost.
        ++client->counters.repeats;
        return;
    }
    if (message->retain) {
        log_line("skipped a retained message on %s: retained messages are never taken",
                 log_safe(message->topic).c_str());
        return;
    }

    std::string response_topic, correlation;
    char* topic_text = nullptr;
    if (mosquitto_property_read_string(properties, MQTT_PROP_RESPONSE_TOPIC, &topic_text, false)) {
        response_topic = topic_text;
        std::free(topic_text);
    }
    void* data = nullptr;
    std::uint16_t data_length = 0;
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &data, &data_length, false)) {
        correlation.assign(static_cast<const char*>(data), data_length);
        std::free(data);
    }

    const std::string topic = message->topic;
    const bool signal = is_within(topic, signals_topic()) || is_within(topic, watches_topic());
    const char* refusal = refusal_of(message, response_topic, signal);
    if (refusal != nullptr && std::strstr(refusal, "response topic") != nullptr) response_topic.clear();  // no answer there
    const std::uint64_t number = expect_result(response_topic, correlation);
    if (signal && refusal != nullptr) {
        log_line("MQTT message on %s: %s", log_safe(message->topic).c_str(), refusal);
        Json result{{"error", refusal}};
        finish_result(number, json_text(result));
        return;
    }
    if (signal) {
        // Kept in the state file before this returns, so before the broker
        // is told it is taken; the frames go to the queue without waiting.
        bool handled = false;
        const Answer answer =
            take_signal_message(topic.substr(client->options.prefix.size() + 1), payload, length, handled);
        finish_result(number, signal_result(answer, message->topic));
        return;
    }
    if (refusal != nullptr) {
        RequestOutcome outcome{};
        outcome.result = RequestResult::unusable;
        // What the answer shows of a payload it refuses is its start.
        std::size_t shown = 0;
        while (shown < length && shown < kShownStart && payload[shown] != '\0') ++shown;
        std::memcpy(outcome.request, payload, shown);
        std::snprintf(outcome.reason, sizeof outcome.reason, "%s", refusal);
        count_request_result(RequestResult::unusable);
        log_line("MQTT request \"%s\" on %s: %s", log_safe(outcome.request).c_str(), log_safe(message->topic).c_str(),
                 refusal);
        finish_result(number, outcome_json(outcome));
        return;
    }
    // Waits while the unit's queue is full, also while the service stops
    // (its stop waits for this): until this returns, libmosquitto holds back
    // the acknowledgement, and the broker keeps the rest.
    auto* request = new QueuedRequest{number, message->topic};
    if (!queue_request(payload, length, request))
        hold_forever();  // the stop gave up on this thread: never acknowledged, the broker sends it again
}

// "online" (retained) once the broker has answered every subscription of
// the connection: a panel that sends a request as soon as it reads
// "online" is not told "no matching subscribers" by the broker, which then
// drops the request. Until then the will's "offline" stands.
void say_online(mosquitto* mosq)
{
    mosquitto_publish_v5(mosq, nullptr, client->options.status_topic.c_str(), 6, "online", 1, true, nullptr);
}

void on_connect(mosquitto* mosq, void*, int reason, int flags, const mosquitto_property*)
{
    if (reason != 0) {
        std::string why = mosquitto_reason_string(reason);
        if (reason == MQTT_RC_NOT_AUTHORIZED || reason == MQTT_RC_BAD_USERNAME_OR_PASSWORD)
            why += " (check --mqtt-user and the password file)";
        if (why != client->last_failure) log_line("the MQTT broker refused the connection: %s", why.c_str());
        client->last_failure = why;
        client->refused = true;
        return;
    }
    client->session_up = true;
    client->session_start = Clock::now();
    client->last_failure.clear();
    client->history.start_connection((flags & 1) != 0);
    client->counters.connected = 1;
    ++client->counters.connects;
    log_line("connected to the MQTT broker %s (%s)", broker_name(client->options).c_str(),
             (flags & 1) ? "session resumed" : "new session");
    const MqttOptions& options = client->options;
    // Never the retained messages of a request topic: a retained request
    // would be carried out again on every connection. One published with
    // the retain flag while subscribed keeps the flag, so that it is skipped.
    const int subscription = MQTT_SUB_OPT_SEND_RETAIN_NEVER | MQTT_SUB_OPT_RETAIN_AS_PUBLISHED;
    std::vector<std::string> topics{options.request_topic};
    topics.insert(topics.end(), options.group_topics.begin(), options.group_topics.end());
    topics.insert(topics.end(), {signals_topic() + "/+", watches_topic() + "/+/beat"});
    client->subscriptions_pending = 0;
    for (const std::string& topic : topics) {
        const int rc = mosquitto_subscribe_v5(mosq, nullptr, topic.c_str(), 1, subscription, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            ++client->subscriptions_pending;
        else
            log_line("cannot subscribe to %s: %s", log_safe(topic).c_str(), mosquitto_strerror(rc));
    }
    if (client->subscriptions_pending == 0) say_online(mosq);
    ask_for_units(true);
}

void on_subscribe(mosquitto* mosq, void*, int, int count, const int* granted, const mosquitto_property*)
{
    for (int i = 0; i < count; ++i)
        if (granted[i] >= 0x80)
            log_line("the MQTT broker refused a subscription: %s", mosquitto_reason_string(granted[i]));
    if (client->subscriptions_pending > 0 && --client->subscriptions_pending == 0) say_online(mosq);
}

// The broker's DISCONNECT, or the library's own end of the connection.
void on_disconnect(mosquitto*, void*, int reason, const mosquitto_property*)
{
    client->disconnect_reason = reason;
}

// The connection being served has ended with `rc` from libmosquitto's loop;
// `taken_over`: another client has the session (said by run_connection, with the wait).
void connection_ended(int rc, bool taken_over)
{
    if (client->counters.connected.exchange(0) == 1 && !taken_over && !is_stopping())
        log_line("lost the MQTT broker: %s", failure_text(rc, errno).c_str());
}

// libmosquitto tells the detail of a TLS failure (an unknown CA, a name
// that does not match) only in its log; the last such line is kept for ours.
void on_library_log(mosquitto*, void*, int level, const char* text)
{
    if (level != MOSQ_LOG_ERR || text == nullptr) return;
    std::lock_guard<std::mutex> hold(client->lock);
    client->library_error = text;
}

// Waits `delay` or until a stop; true when stopping.
bool wait_or_stop(std::chrono::milliseconds delay)
{
    std::unique_lock<std::mutex> hold(client->lock);
    return client->wake.wait_for(hold, delay, [] { return client->stopping; });
}

// Lists the units when a change is due.
void look_at_units(UnitWatch& watch)
{
    const Clock::time_point now = Clock::now();
    if (watch.changed()) want_units(now + kUnitsSettle);
    bool due = false;
    {
        std::lock_guard<std::mutex> hold(client->lock);
        due = client->units_due && now >= client->units_due_at && client->counters.connected;
        if (due) client->units_due = false;
    }
    if (due) ask_for_units(false);
}

// Reads and drops what comes on `held` until the broker closes the
// connection (true), or `give_up`, or kLeaveQuiet passes with nothing from it.
bool wait_for_close(HeldSocket held, Clock::time_point give_up)
{
    Clock::time_point heard = Clock::now();
    for (Clock::time_point now = heard; now < give_up && now < heard + kLeaveQuiet; now = Clock::now()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::min(give_up, heard + kLeaveQuiet) - now).count();
        const Arrival arrival = drop_arrivals(held, static_cast<int>(left) + 1);
        if (arrival == Arrival::failed) return false;
        if (arrival == Arrival::closed) return true;
        if (arrival == Arrival::data) heard = Clock::now();
    }
    return false;
}

// Writes what is queued (the acknowledgements of the requests taken, the
// results), "offline" and the DISCONNECT, reads no message more, and keeps
// the connection open until the broker has closed it. A message read now
// would be acknowledged with the DISCONNECT, so the broker keeps what it has
// not been told is taken for the next start. And the broker must read every
// acknowledgement: libmosquitto closes its socket as soon as the DISCONNECT
// is written, and a socket closed with messages still unread is reset, upon
// which mosquitto drops the connection unread when it next writes to it,
// and sends again what was carried out. So the connection is held open on a
// second descriptor of its own while what still comes is read and dropped
// unacknowledged.
void leave_broker()
{
    {
        std::lock_guard<std::mutex> publishing(client->publish_lock);
        std::lock_guard<std::mutex> hold(client->lock);
        client->publishing = false;
    }
    Clock::time_point give_up = Clock::now() + kLeaveWait;
    {
        std::lock_guard<std::mutex> hold(client->lock);
        give_up = std::min(give_up, client->leave_by);
    }
    HeldSocket held = kNoHeldSocket;
    if (client->counters.connected) {
        mosquitto_publish_v5(client->mosq, nullptr, client->options.status_topic.c_str(), 7, "offline", 1, true, nullptr);
        const int fd = mosquitto_socket(client->mosq);
        if (fd >= 0) held = hold_connection(fd);
    }
    mosquitto_disconnect(client->mosq);
    for (int fd; (fd = mosquitto_socket(client->mosq)) >= 0 && Clock::now() < give_up;) {
        wait_until_writable(fd, 50);
        if (mosquitto_loop_write(client->mosq, 1) != MOSQ_ERR_SUCCESS) break;
    }
    if (held != kNoHeldSocket) {
        const bool out = mosquitto_socket(client->mosq) < 0;  // the DISCONNECT is written
        if (!out || !wait_for_close(held, give_up))
            log_line("the MQTT broker did not read the stop's acknowledgements in time: it may send again requests "
                     "that were carried out");
        release_connection(held);
    }
    client->counters.connected = 0;
}

void run_connection()
{
    const MqttOptions& options = client->options;
    UnitWatch watch;
    std::random_device seed;
    MqttBackoff backoff(seed());
    MqttBackoff taken_over(seed(), kTakenOverFirst, kTakenOverLongest);
    TakeoverGuess takeover;
    while (!is_stopping()) {
        client->session_up = false;
        client->refused = false;
        client->disconnect_reason = 0;
        {
            std::lock_guard<std::mutex> hold(client->lock);
            client->library_error.clear();
        }
        int rc = mosquitto_connect_bind_v5(client->mosq, options.host.c_str(), options.port, options.keepalive_seconds,
                                           nullptr, client->connect_properties);
        if (rc == MOSQ_ERR_SUCCESS) {
            while (!is_stopping()) {
                rc = mosquitto_loop(client->mosq, kLoopMilliseconds, 1);
                if (rc != MOSQ_ERR_SUCCESS) break;
                look_at_units(watch);
            }
            if (is_stopping()) break;
        }
        bool taken = false;
        if (client->session_up) {
            const auto lasted =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - client->session_start);
            taken = takeover.connection_ended(lasted, rc == MOSQ_ERR_CONN_LOST,
                                              client->disconnect_reason == MQTT_RC_SESSION_TAKEN_OVER);
            if (!taken && lasted >= TakeoverGuess::kShortConnection) taken_over.reset();
            connection_ended(rc, taken);
        }
        if (taken) {
            // Another client with this id: two services with one prefix on
            // one machine, or a copy of this machine. The session stays with
            // the other until this one tries again, ever later.
            const std::chrono::milliseconds wait = taken_over.next();
            log_line("another MQTT client with the id \"%s\" took the session (is a second service running with "
                     "--mqtt-prefix %s?); trying again in %lld s",
                     log_as_given(options.client_id).c_str(), log_as_given(options.prefix).c_str(),
                     static_cast<long long>(wait.count() / 1000));
            client->last_failure.clear();
            backoff.reset();
            if (wait_or_stop(wait)) break;
            continue;
        }
        if (rc != MOSQ_ERR_CONN_REFUSED && !client->refused) {
            const std::string why = failure_text(rc, errno);
            if (why != client->last_failure && !client->session_up)
                log_line("cannot reach the MQTT broker %s: %s", broker_name(options).c_str(), why.c_str());
            client->last_failure = client->session_up ? std::string() : why;
        }
        if (client->session_up) backoff.reset();
        if (wait_or_stop(backoff.next())) break;
    }
    leave_broker();
    std::lock_guard<std::mutex> hold(client->lock);
    client->finished = true;
    client->wake.notify_all();
}

// The name the kept deliveries' history goes by: one broker, one client id.
std::string session_name(const MqttOptions& options) { return broker_name(options) + " " + options.client_id; }

// The client's counters in Prometheus text format (with HELP and TYPE lines);
// empty when no client runs.
std::string mqtt_metrics_text()
{
    if (client == nullptr) return "";
    const Counters& c = client->counters;
    std::string text;
    auto add = [&text](const char* name, const char* type, const char* help, unsigned long long value) {
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " +
                std::to_string(value) + "\n";
    };
    add("pelvan_mqtt_connected", "gauge", "Whether the MQTT broker connection is up (1) or not (0).",
        static_cast<unsigned long long>(c.connected.load()));
    add("pelvan_mqtt_connections_total", "counter", "MQTT broker connections accepted, the first one included.",
        c.connects.load());
    add("pelvan_mqtt_messages_total", "counter", "Messages received over MQTT: requests, signals and beats.",
        c.messages.load());
    add("pelvan_mqtt_duplicates_total", "counter",
        "Request messages the broker sent again after a reconnect (skipped: carried out once).", c.repeats.load());
    add("pelvan_mqtt_results_total", "counter", "Results published over MQTT.", c.results.load());
    return text;
}

}  // namespace

bool start_mqtt_client(const MqttOptions& options, const std::string& state_directory, std::string& error)
{
    mosquitto_lib_init();
    client = new Client;
    client->options = options;
    client->state_directory = state_directory;
    std::string problem;
    if (!state_directory.empty() && !take_deliveries(state_directory, session_name(options), client->history, problem))
        log_line("the kept MQTT deliveries are not used (%s): requests the broker sends again may be carried out "
                 "again", problem.c_str());
    client->mosq = mosquitto_new(options.client_id.c_str(), false, client);
    if (client->mosq == nullptr) {
        error = "cannot make an MQTT client: " + std::string(std::strerror(errno));
        return false;
    }
    mosquitto* mosq = client->mosq;
    mosquitto_int_option(mosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    mosquitto_int_option(mosq, MOSQ_OPT_RECEIVE_MAXIMUM, kReceiveMaximum);
    mosquitto_int_option(mosq, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_property_add_int32(&client->connect_properties, MQTT_PROP_MAXIMUM_PACKET_SIZE, kMaxPacketSize);
    // Results are published from the worker's thread.
    mosquitto_threaded_set(mosq, true);
    mosquitto_property_add_int32(&client->connect_properties, MQTT_PROP_SESSION_EXPIRY_INTERVAL, kSessionNeverExpires);

    int rc = MOSQ_ERR_SUCCESS;
    if (!options.user.empty())
        rc = mosquitto_username_pw_set(mosq, options.user.c_str(),
                                       options.password_file.empty() ? nullptr : options.password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && options.tls) {
        if (options.ca_file.empty())
            rc = mosquitto_int_option(mosq, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        else
            rc = mosquitto_tls_set(mosq, options.ca_file_for_library.c_str(), nullptr, nullptr, nullptr, nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS)
        rc = mosquitto_will_set_v5(mosq, options.status_topic.c_str(), 7, "offline", 1, true, nullptr);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = "cannot set up the MQTT client: " + std::string(mosquitto_strerror(rc));
        return false;
    }
    mosquitto_connect_v5_callback_set(mosq, on_connect);
    mosquitto_message_v5_callback_set(mosq, on_message);
    mosquitto_disconnect_v5_callback_set(mosq, on_disconnect);
    mosquitto_subscribe_v5_callback_set(mosq, on_subscribe);
    mosquitto_log_callback_set(mosq, on_library_log);
    set_front_metrics(mqtt_metrics_text);
    client->thread = std::thread(run_connection);
    return true;
}

void stop_mqtt_client()
{
    if (client == nullptr) return;
    std::unique_lock<std::mutex> hold(client->lock);
    const Clock::time_point give_up = Clock::now() + kStopWait;
    client->stopping = true;
    client->leave_by = give_up - kJoinMargin;
    client->wake.notify_all();
    // The thread queues what it has read (its acknowledgements are then
    // written), and every request taken is carried out before the worker is
    // stopped. A connection attempt to a host that does not answer may block
    // for long inside the system's connect(); the process does not wait for it.
    if (!client->wake.wait_until(hold, give_up, [] { return client->finished; })) {
        client->thread.detach();
        return;
    }
    hold.unlock();
    client->thread.join();
    // Only now is the history whole: what the broker sends again after the
    // next start is what it had not read, carried out already.
    std::string error;
    if (!client->state_directory.empty() &&
        !save_deliveries(client->state_directory, session_name(client->options), client->history, error))
        log_line("cannot keep the MQTT deliveries (%s): requests the broker sends again after the next start may "
                 "be carried out again", error.c_str());
    hold.lock();
    client->wake.wait_until(hold, give_up, [] { return client->next_result == client->next_request; });
    hold.unlock();
    // Results still to come are no longer published (publishing is false),
    // so nothing uses the library's client from here on.
    std::lock_guard<std::mutex> no_publishing(client->publish_lock);
    mosquitto_destroy(client->mosq);
    client->mosq = nullptr;
    mosquitto_property_free_all(&client->connect_properties);
    mosquitto_lib_cleanup();
}
