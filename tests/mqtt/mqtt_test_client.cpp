/*
 * Runs an MQTT client on libmosquitto's own thread and lets a test's thread wait for what that
 * brings. The callbacks write each answer and message into one State under its lock and then
 * notify `changed`; the calls that wait sleep on that condition until their entry is there or the
 * time is up. connect() has to come first, since it starts the library's thread.
 */
#include "mqtt_test_client.h"

#include <mosquitto.h>
#include <mqtt_protocol.h>

#include <cstdlib>

// Shared by the library's thread, which fills it, and the test's thread, which reads it; both hold
// `lock` to do so. The library keeps a bare pointer to it, so it has to outlive that thread.
struct MqttTestClient::State {
    mutable std::mutex lock;
    std::condition_variable changed;
    // -1 until the broker answers; the reason codes themselves are 0 and up.
    int connack = -1;
    std::map<int, int> subacks;   // mid -> granted
    std::map<int, int> pubacks;   // mid -> reason
    int acknowledged = 0;
    std::vector<ReceivedMessage> messages;
};

namespace {

using State = MqttTestClient::State;

void on_connect(mosquitto*, void* data, int reason, int, const mosquitto_property*)
{
    auto* state = static_cast<State*>(data);
    std::lock_guard<std::mutex> hold(state->lock);
    state->connack = reason;
    state->changed.notify_all();
}

void on_subscribe(mosquitto*, void* data, int mid, int count, const int* granted, const mosquitto_property*)
{
    auto* state = static_cast<State*>(data);
    std::lock_guard<std::mutex> hold(state->lock);
    // subscribe() asks for one topic at a time, so the first code is the whole answer; an empty
    // list counts as refused.
    state->subacks[mid] = count > 0 ? granted[0] : 0x80;
    state->changed.notify_all();
}

void on_publish(mosquitto*, void* data, int mid, int reason, const mosquitto_property*)
{
    auto* state = static_cast<State*>(data);
    std::lock_guard<std::mutex> hold(state->lock);
    state->pubacks[mid] = reason;
    if (reason == 0) ++state->acknowledged;
    state->changed.notify_all();
}

void on_message(mosquitto*, void* data, const mosquitto_message* message, const mosquitto_property* properties)
{
    auto* state = static_cast<State*>(data);
    ReceivedMessage received;
    received.topic = message->topic;
    // Taken by length, so a payload with NUL bytes arrives whole. The library frees the message
    // after the callback, hence the copies.
    received.payload.assign(static_cast<const char*>(message->payload), static_cast<std::size_t>(message->payloadlen));
    received.retain = message->retain;
    void* correlation = nullptr;
    std::uint16_t length = 0;
    // The library allocates the value it hands out, so it is freed here; without the property the
    // correlation stays empty.
    if (mosquitto_property_read_binary(properties, MQTT_PROP_CORRELATION_DATA, &correlation, &length, false)) {
        received.correlation.assign(static_cast<const char*>(correlation), length);
        std::free(correlation);
    }
    std::lock_guard<std::mutex> hold(state->lock);
    state->messages.push_back(received);
    state->changed.notify_all();
}

}  // namespace

MqttTestClient::MqttTestClient(const TestClientSettings& settings) : state_(new State), settings_(settings)
{
    mosquitto_lib_init();
    // The library makes up an id only for a clean session, so the two go together; a client with
    // its own id asks to resume its session.
    mosq_ = mosquitto_new(settings.id.empty() ? nullptr : settings.id.c_str(), settings.id.empty(), state_);
    mosquitto_int_option(mosq_, MOSQ_OPT_PROTOCOL_VERSION, settings.protocol == 5 ? MQTT_PROTOCOL_V5 : MQTT_PROTOCOL_V311);
    if (!settings.user.empty())
        mosquitto_username_pw_set(mosq_, settings.user.c_str(), settings.password.empty() ? nullptr : settings.password.c_str());
    if (!settings.ca_file.empty()) mosquitto_tls_set(mosq_, settings.ca_file.c_str(), nullptr, nullptr, nullptr, nullptr);
    mosquitto_int_option(mosq_, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_reconnect_delay_set(mosq_, 1, 2, false);
    mosquitto_connect_v5_callback_set(mosq_, on_connect);
    mosquitto_subscribe_v5_callback_set(mosq_, on_subscribe);
    mosquitto_publish_v5_callback_set(mosq_, on_publish);
    mosquitto_message_v5_callback_set(mosq_, on_message);
}

MqttTestClient::~MqttTestClient()
{
    // The library's thread ends once it has seen the disconnect; cancelling
    // it instead may leave one of its mutexes locked.
    mosquitto_disconnect(mosq_);
    mosquitto_loop_stop(mosq_, false);
    mosquitto_destroy(mosq_);
    // Last, as callbacks may use it until the library's thread has ended.
    delete state_;
}

int MqttTestClient::connect()
{
    mosquitto_connect_async(mosq_, settings_.host.c_str(), settings_.port, 60);
    mosquitto_loop_start(mosq_);
    std::unique_lock<std::mutex> hold(state_->lock);
    // Any answer ends the wait, a refusal too. The condition is checked before sleeping, so an
    // answer that came earlier is not missed.
    state_->changed.wait_for(hold, std::chrono::seconds(10), [this] { return state_->connack != -1; });
    return state_->connack;
}

int MqttTestClient::subscribe(const std::string& topic)
{
    int mid = 0;
    if (mosquitto_subscribe(mosq_, &mid, topic.c_str(), 1) != MOSQ_ERR_SUCCESS) return 0x80;
    std::unique_lock<std::mutex> hold(state_->lock);
    // The answer may arrive before the lock is taken; it stays in the map under its mid. Not sent,
    // unanswered and refused all give 0x80 or more, so `< 0x80` alone tells success.
    if (!state_->changed.wait_for(hold, std::chrono::seconds(10), [&] { return state_->subacks.count(mid) > 0; }))
        return 0x80;
    return state_->subacks[mid];
}

void MqttTestClient::publish(const std::string& topic, const std::string& payload, int qos, bool retain,
                             const std::string& response_topic, const std::string& correlation)
{
    mosquitto_property* properties = nullptr;
    if (!response_topic.empty()) mosquitto_property_add_string(&properties, MQTT_PROP_RESPONSE_TOPIC, response_topic.c_str());
    if (!correlation.empty())
        mosquitto_property_add_binary(&properties, MQTT_PROP_CORRELATION_DATA, correlation.data(),
                                      static_cast<std::uint16_t>(correlation.size()));
    mosquitto_publish_v5(mosq_, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos, retain,
                         properties);
    // The list remains the caller's after publishing; with no properties it is still null.
    mosquitto_property_free_all(&properties);
}

int MqttTestClient::publish_acknowledged(const std::string& topic, const std::string& payload)
{
    int mid = 0;
    if (mosquitto_publish_v5(mosq_, &mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1, false,
                             nullptr) != MOSQ_ERR_SUCCESS)
        return -1;
    std::unique_lock<std::mutex> hold(state_->lock);
    if (!state_->changed.wait_for(hold, std::chrono::seconds(10), [&] { return state_->pubacks.count(mid) > 0; }))
        return -1;
    // A refusal shows only with MQTT 5, as a 3.1.1 acknowledgement carries no reason code.
    return state_->pubacks[mid];
}

int MqttTestClient::acknowledged() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->acknowledged;
}

std::vector<ReceivedMessage> MqttTestClient::messages() const
{
    std::lock_guard<std::mutex> hold(state_->lock);
    return state_->messages;
}

std::vector<ReceivedMessage> MqttTestClient::messages_on(const std::string& topic) const
{
    std::vector<ReceivedMessage> found;
    // messages() takes the lock itself, so it must not be held here.
    for (const ReceivedMessage& message : messages())
        if (message.topic == topic) found.push_back(message);
    return found;
}

bool MqttTestClient::wait_for(const std::function<bool(const std::vector<ReceivedMessage>&)>& done, double seconds)
{
    std::unique_lock<std::mutex> hold(state_->lock);
    // `done` runs with the lock held, so it must not call this client's messages() or
    // acknowledged(). It sees all messages kept so far, not just new ones.
    return state_->changed.wait_for(hold, std::chrono::duration<double>(seconds), [&] { return done(state_->messages); });
}

bool MqttTestClient::wait_for_count(const std::string& topic, std::size_t count, double seconds)
{
    return wait_for(
        [&](const std::vector<ReceivedMessage>& all) {
            std::size_t found = 0;
            // Earlier messages count too: after "online", waiting for a following "offline" on the
            // same topic takes a count of 2.
            for (const ReceivedMessage& message : all) found += message.topic == topic;
            return found >= count;
        },
        seconds);
}
