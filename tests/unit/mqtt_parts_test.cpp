// The MQTT client's pure parts: its options, the repeat of a delivery after
// a reconnect, the waits between attempts and the sign of a taken session.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "service/mqtt_backoff.h"
#include "service/mqtt_delivery_file.h"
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
    // The machine's tag: two machines given one prefix keep sessions of their own.
    EXPECT_EQ(options.client_id.compare(0, 13, "pelvan-serve:"), 0) << options.client_id;
    EXPECT_EQ(options.client_id.substr(options.client_id.size() - 11), ":site/line1") << options.client_id;
    EXPECT_EQ(options.request_topic, "site/line1/request");
    EXPECT_EQ(options.result_topic, "site/line1/result");
    EXPECT_EQ(options.status_topic, "site/line1/status");
    EXPECT_EQ(options.units_topic, "site/line1/units");
    EXPECT_EQ(options.group_topics,
              (std::vector<std::string>{"pelvan/group/floor/request", "pelvan/group/all/request"}));

    // The default holds the host name and the machine id's first 8 digits,
    // as boards are often left with the same host name.
    MqttOptions by_default;
    ASSERT_TRUE(take_all(by_default, {{"--mqtt", "mqtt://b"}}, error)) << error;
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    std::string machine;
    std::getline(std::ifstream("/etc/machine-id"), machine);
    if (machine.size() >= 8) {
        EXPECT_EQ(by_default.prefix, "pelvan/" + std::string(host) + "-" + machine.substr(0, 8));
        EXPECT_EQ(by_default.client_id, "pelvan-serve:" + machine.substr(0, 8) + ":" + by_default.prefix);
    }

    for (const char* prefix : {"", "a/+/b", "a/#", "$SYS/x", "/a", "a/", "a//b"}) {
        MqttOptions bad;
        EXPECT_FALSE(take_mqtt_option("--mqtt-prefix", prefix, bad, error)) << prefix;
    }
    for (const char* group : {"", "a/b", "+", "#"}) {
        MqttOptions bad;
        EXPECT_FALSE(take_mqtt_option("--mqtt-group", group, bad, error)) << group;
    }
}

// Names MQTT cannot carry are refused at start with the reason, whether
// they came through take_mqtt_option or straight into the fields (a
// configuration file); UTF-8 beyond ASCII is a name like any other.
TEST(MqttOptions, NamesThatAreNotUtf8TextAreRefusedWithTheReason)
{
    struct Case {
        const char* option;
        std::string value;
        const char* reason;  // nullptr: taken
    };
    const Case cases[] = {
        {"--mqtt-prefix", "line\n1", "control character"}, {"--mqtt-prefix", "line\x01", "control character"},
        {"--mqtt-prefix", "line\xff", "not UTF-8"},        {"--mqtt-prefix", "line\xc2\x85", "control character"},
        {"--mqtt-group", "fl\xffoor", "not UTF-8"},        {"--mqtt-group", "floor\t", "control character"},
        {"--mqtt-user", "us\xc3" "er", "not UTF-8"},          {"--mqtt-prefix", "라인/1층", nullptr},
        {"--mqtt-group", "층", nullptr},
    };
    for (const Case& c : cases) {
        MqttOptions options;
        std::string error;
        const bool taken = take_all(options, {{"--mqtt", "mqtt://b"}, {c.option, c.value.c_str()}}, error);
        EXPECT_EQ(taken, c.reason == nullptr) << c.option << " " << c.value;
        if (c.reason == nullptr) continue;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_NE(error.find(c.option), std::string::npos) << error;
        EXPECT_EQ(error.find_first_of("\n\x01\xff"), std::string::npos) << "shown as is: " << error;

        // The same value set in the fields, as a configuration file does.
        MqttOptions set;
        ASSERT_TRUE(take_mqtt_option("--mqtt", "mqtt://b", set, error));
        if (std::string(c.option) == "--mqtt-prefix") set.prefix = c.value;
        if (std::string(c.option) == "--mqtt-group") set.groups.push_back(c.value);
        if (std::string(c.option) == "--mqtt-user") set.user = c.value;
        EXPECT_FALSE(finish_mqtt_options(set, error)) << c.value;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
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

    // What an editor leaves that the broker would refuse: said at start.
    chmod(path, 0600);
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"s3cret \n", "space or tab"},  {"\ts3cret\n", "space or tab"},     {"\xEF\xBB\xBFs3cret\n", "byte-order mark"},
        {"\n", "no password"},          {"s3\x01cret\n", "control character"},
    };
    for (const Case& c : cases) {
        FILE* rewritten = std::fopen(path, "w");
        std::fputs(c.text, rewritten);
        std::fclose(rewritten);
        MqttOptions options;
        EXPECT_FALSE(
            take_all(options, {{"--mqtt", "mqtt://b"}, {"--mqtt-user", "u"}, {"--mqtt-password-file", path}}, error))
            << c.reason;
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(error.find("s3"), std::string::npos) << error;
    }
    unlink(path);
}

// What the broker sends again after a reconnect is every message it has not
// had acknowledged, first, with its packet id: any number of them.
TEST(MqttRedelivery, TheDeliveriesSentAgainFirstAreRepeatsWhateverTheirNumber)
{
    RedeliveryHistory history;
    auto deliver = [&history](int mid, const std::string& payload, const char* topic = "p/request") {
        return history.is_repeat(mid, topic, payload.data(), payload.size());
    };
    auto request = [](int i) { return "0x261,0x55," + std::to_string(i % 7) + ",0,0,0"; };  // payloads recur
    history.start_connection(true);
    for (int mid = 1; mid <= 2000; ++mid) EXPECT_FALSE(deliver(mid, request(mid))) << mid;  // one connection

    struct Case {
        const char* what;
        int first, last;   // the packet ids sent again, in order
        int repeats;       // how many of them are repeats
    };
    const Case cases[] = {
        {"the last 1,800 sent again", 201, 2000, 1800},
        {"more than a receive maximum", 1000, 1100, 101},
    };
    for (const Case& c : cases) {
        history.start_connection(true);
        int repeats = 0;
        for (int mid = c.first; mid <= c.last; ++mid) repeats += deliver(mid, request(mid));
        EXPECT_EQ(repeats, c.repeats) << c.what;
    }

    // Once a new message has come, nothing more of the connection is a repeat,
    // not even a packet id reused for the same request.
    history.start_connection(true);
    EXPECT_TRUE(deliver(1999, request(1999)));
    EXPECT_FALSE(deliver(2001, request(2001)));
    EXPECT_FALSE(deliver(2000, request(2000)));

    // A packet id again, with another payload or topic: new.
    history.start_connection(true);
    EXPECT_FALSE(deliver(1500, "0x262"));
    history.start_connection(true);
    EXPECT_FALSE(deliver(1400, request(1400), "pelvan/group/g/request"));
    // The packet ids wrap at 65,535.
    history.start_connection(true);
    EXPECT_FALSE(deliver(65535, "0x261"));
    history.start_connection(true);
    EXPECT_TRUE(deliver(65535, "0x261"));

    // A new session numbers its packet ids afresh: the same request on an
    // old packet id is new there.
    history.start_connection(false);
    EXPECT_FALSE(deliver(1999, request(1999)));
}

// Kept over a clean stop: after the restart, what the broker sends again is
// known for its own session alone, and the history is taken once.
TEST(MqttRedelivery, TheKeptHistoryServesOneRestartOfItsOwnSession)
{
    char folder[] = "/tmp/mqtt-deliveries-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string directory = folder, path = directory + "/" + kDeliveriesFileName;
    std::string error;
    struct Case {
        const char* what;
        const char* session;
        bool repeat;  // the broker's first message again, packet id 250, is known
    };
    const Case cases[] = {{"its own session", "b s1", true}, {"another session", "b s2", false}};
    for (const Case& c : cases) {
        RedeliveryHistory before;
        before.start_connection(true);
        for (int mid = 1; mid <= 300; ++mid) before.is_repeat(mid, "p/request", "0x261", 5);
        ASSERT_TRUE(save_deliveries(directory, "b s1", before, error)) << error;

        RedeliveryHistory after;
        EXPECT_TRUE(take_deliveries(directory, c.session, after, error)) << error;
        EXPECT_NE(access(path.c_str(), F_OK), 0) << c.what << ": taken once";
        after.start_connection(true);
        EXPECT_EQ(after.is_repeat(250, "p/request", "0x261", 5), c.repeat) << c.what;
    }

    // Not a history: refused with the file named, and removed.
    std::ofstream(path) << "{\"session\": \"b s1\", \"digests\": [1, 2]}\n";
    RedeliveryHistory after;
    EXPECT_FALSE(take_deliveries(directory, "b s1", after, error));
    EXPECT_NE(error.find(path), std::string::npos) << error;
    EXPECT_NE(access(path.c_str(), F_OK), 0);
    // No file, or no folder at all: nothing to take, nothing kept.
    EXPECT_TRUE(take_deliveries(directory, "b s1", after, error)) << error;
    EXPECT_TRUE(save_deliveries(directory + "/missing", "b s1", after, error)) << error;
    rmdir(folder);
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

// Each case: the connections in a row, how long each lasted, whether the
// broker closed it or said 0x8E, and whether the guess is "taken" after it.
TEST(MqttTakeover, TwoShortConnectionsClosedByTheBrokerInARowMeanAnotherClientHasTheSession)
{
    struct Ended {
        long long lasted_ms;
        bool closed_by_broker, said_taken_over;
        bool taken;
    };
    struct Case {
        const char* name;
        std::vector<Ended> connections;
    };
    const Case cases[] = {
        {"two clients take it in turn", {{900, true, false, false}, {600, true, false, true}}},
        {"taken again after the wait", {{900, true, false, false}, {600, true, false, true}, {400, true, false, true}}},
        {"the broker says so", {{120000, true, true, true}}},
        {"a broker restart ends a connection that lasted",
         {{900, true, false, false}, {60000, true, false, false}, {900, true, false, false}}},
        {"no answer within the keepalive is no takeover", {{900, false, false, false}, {900, false, false, false}}},
        {"the first short one alone", {{9999, true, false, false}}},
        {"ten seconds is not short", {{900, true, false, false}, {10000, true, false, false}}},
    };
    for (const Case& c : cases) {
        TakeoverGuess guess;
        int step = 0;
        for (const Ended& ended : c.connections)
            EXPECT_EQ(guess.connection_ended(std::chrono::milliseconds(ended.lasted_ms), ended.closed_by_broker,
                                             ended.said_taken_over),
                      ended.taken)
                << c.name << ", connection " << ++step;
    }
}

}  // namespace
