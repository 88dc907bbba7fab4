// The MQTT client's pure parts: its options, the repeat of a delivery after
// a reconnect, and the waits between attempts.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "service/mqtt_backoff.h"
#include "service/mqtt_options.h"
#include "service/mqtt_redelivery.h"

namespace {

bool take_all(MqttOptions& options, std::initializer_list<std::pair<const char*, const char*>> pairs, std::string& error)
{
    for (const auto& pair : pairs)
        if (!take_mqtt_option(pair.first, pair.second, options, error)) return false;
    return finish_mqtt_options(options, error);
}

TEST(MqttOptions, BrokerUrls)
{
    struct Case {
        const char* url;
        bool ok;
        bool tls;
        const char* host;
        int port;
    };
    const Case cases[] = {
        {"mqtt://broker", true, false, "broker", 1883},       {"mqtts://broker", true, true, "broker", 8883},
        {"mqtt://10.1.2.3:1884", true, false, "10.1.2.3", 1884}, {"mqtts://[::1]:8884/", true, true, "::1", 8884},
        {"mqtt://[::1]", true, false, "::1", 1883},            {"mqtt://", false, false, "", 0},
        {"http://broker:1883", false, false, "", 0},           {"mqtt://broker:0", false, false, "", 0},
        {"mqtt://broker:65536", false, false, "", 0},          {"mqtt://broker:", false, false, "", 0},
        {"mqtt://broker:1883/topic", false, false, "", 0},     {"mqtt://user@broker", false, false, "", 0},
        {"mqtt://[::1", false, false, "", 0},                  {"mqtt://[broker]:1883", false, false, "", 0},
    };
    for (const Case& c : cases) {
        MqttOptions options;
        std::string error;
        EXPECT_EQ(take_mqtt_option("--mqtt", c.url, options, error), c.ok) << c.url;
        if (!c.ok) continue;
        EXPECT_EQ(options.tls, c.tls) << c.url;
        EXPECT_EQ(options.host, c.host) << c.url;
        EXPECT_EQ(options.port, c.port) << c.url;
    }
}

TEST(MqttOptions, TopicsAndClientIdComeFromThePrefixAndGroups)
{
    MqttOptions options;
    std::string error;
    ASSERT_TRUE(take_all(options,
                         {{"--mqtt", "mqtt://b"}, {"--mqtt-prefix", "site/line1"}, {"--mqtt-group", "floor"},
                          {"--mqtt-group", "all"}, {"--mqtt-group", "floor"}},
                         error))
        << error;
    EXPECT_EQ(options.client_id, "pelvan-serve:site/line1");
    EXPECT_EQ(options.request_topic, "site/line1/request");
    EXPECT_EQ(options.result_topic, "site/line1/result");
    EXPECT_EQ(options.status_topic, "site/line1/status");
    EXPECT_EQ(options.units_topic, "site/line1/units");
    EXPECT_EQ(options.group_topics,
              (std::vector<std::string>{"pelvan/group/floor/request", "pelvan/group/all/request"}));

    MqttOptions by_default;
    ASSERT_TRUE(take_all(by_default, {{"--mqtt", "mqtt://b"}}, error)) << error;
    EXPECT_EQ(by_default.prefix.compare(0, 7, "pelvan/"), 0) << by_default.prefix;
    EXPECT_GT(by_default.prefix.size(), 7u);

    for (const char* prefix : {"", "a/+/b", "a/#", "$SYS/x", "/a", "a/", "a//b"}) {
        MqttOptions bad;
        EXPECT_FALSE(take_mqtt_option("--mqtt-prefix", prefix, bad, error)) << prefix;
    }
    for (const char* group : {"", "a/b", "+", "#"}) {
        MqttOptions bad;
        EXPECT_FALSE(take_mqtt_option("--mqtt-group", group, bad, error)) << group;
    }
}

TEST(MqttOptions, PasswordIsTheFirstLineOfAnOwnerOnlyFile)
{
    char path[] = "/tmp/mqtt-password-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    FILE* file = fdopen(fd, "w");
    std::fputs("s3cret pass\r\nsecond line\n", file);
    std::fclose(file);

    MqttOptions options;
    std::string error;
    chmod(path, 0600);
    ASSERT_TRUE(take_all(options, {{"--mqtt", "mqtt://b"}, {"--mqtt-user", "u"}, {"--mqtt-password-file", path}}, error))
        << error;
    EXPECT_EQ(options.password, "s3cret pass");

    chmod(path, 0604);
    MqttOptions shared;
    EXPECT_FALSE(take_all(shared, {{"--mqtt", "mqtt://b"}, {"--mqtt-user", "u"}, {"--mqtt-password-file", path}}, error));
    EXPECT_NE(error.find("0604"), std::string::npos) << error;
    EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    unlink(path);
}

// The last 20 deliveries of a connection: sent again first on the next one.
TEST(MqttRedelivery, OnlyTheLastWindowOfTheConnectionBeforeCounts)
{
    RedeliveryHistory history;
    history.start_connection();
    auto deliver = [&history](int mid, const char* payload) {
        return history.is_repeat(mid, "p/request", payload, std::char_traits<char>::length(payload));
    };
    for (int mid = 1; mid <= 30; ++mid) EXPECT_FALSE(deliver(mid, "0x261"));  // one connection: never a repeat

    history.start_connection();
    EXPECT_FALSE(deliver(5, "0x261"));   // before the window
    EXPECT_TRUE(deliver(11, "0x261"));   // in it
    EXPECT_FALSE(deliver(11, "0x261"));  // matched once only
    EXPECT_FALSE(deliver(12, "0x262"));  // same packet id, other payload
    EXPECT_FALSE(history.is_repeat(13, "q/request", "0x261", 5));  // other topic
    for (int i = 0; i < RedeliveryHistory::kWindow; ++i) deliver(1000 + i, "x");
    EXPECT_FALSE(deliver(30, "0x261"));  // past the first deliveries of the new connection
}

TEST(MqttBackoff, GrowsTwofoldToThirtySecondsWithinAFifthEitherSide)
{
    MqttBackoff backoff(12345);
    long long base = 500;
    for (int attempt = 0; attempt < 12; ++attempt) {
        const long long wait = backoff.next().count();
        EXPECT_GE(wait, base * 8 / 10) << attempt;
        EXPECT_LE(wait, base * 12 / 10) << attempt;
        base = std::min(base * 2, 30000LL);
    }
    backoff.reset();
    EXPECT_LE(backoff.next().count(), 600);
}

}  // namespace
