// A client of the suite's broker, on libmosquitto with its own thread:
// publishes, subscribes and keeps every message it receives.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

struct mosquitto;

struct ReceivedMessage {
    std::string topic;
    std::string payload;
    bool retain = false;
    std::string correlation;  // MQTT 5 correlation data; empty when none
};

struct TestClientSettings {
    int port = 0;
    std::string host = "127.0.0.1";
    std::string user, password;  // no user: anonymous
    std::string ca_file;         // TLS when set
    std::string id;              // empty: the library makes one, with a clean session
    int protocol = 5;            // 5 or 4 (3.1.1)
};

class MqttTestClient {
public:
    explicit MqttTestClient(const TestClientSettings& settings);
    ~MqttTestClient();
    MqttTestClient(const MqttTestClient&) = delete;
    MqttTestClient& operator=(const MqttTestClient&) = delete;

    // Connects and waits for the broker's answer: its reason code (0: accepted),
    // -1 when none came. The library's thread reconnects on its own afterwards.
    int connect();
    // Subscribes at QoS 1 and waits for the broker's answer: the granted QoS, or 0x80 and up when refused.
    int subscribe(const std::string& topic);
    // Publishes and returns at once (the library sends it again after a reconnect).
    void publish(const std::string& topic, const std::string& payload, int qos = 1, bool retain = false,
                 const std::string& response_topic = "", const std::string& correlation = "");
    // Publishes at QoS 1 and waits for the acknowledgement: its reason code
    // (0: accepted, 0x87: not authorised), -1 when none came.
    int publish_acknowledged(const std::string& topic, const std::string& payload);
    // Publishes acknowledged so far.
    int acknowledged() const;

    std::vector<ReceivedMessage> messages() const;
    std::vector<ReceivedMessage> messages_on(const std::string& topic) const;
    // Waits until `done` holds for the messages received, or `seconds` pass; whether it held.
    bool wait_for(const std::function<bool(const std::vector<ReceivedMessage>&)>& done, double seconds);
    // Waits for `count` messages on `topic`; whether they came.
    bool wait_for_count(const std::string& topic, std::size_t count, double seconds);

    struct State;

private:
    mosquitto* mosq_ = nullptr;
    State* state_ = nullptr;
    TestClientSettings settings_;
};
