// Every topic of pelvan-serve's MQTT client and every answer, against a real
// broker with passwords, an ACL and TLS; and that no one else switches a light.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "mqtt_suite.h"
#include "service_run.h"

namespace {

const std::string kRequest = std::string(kPrefix) + "/request";
const std::string kResult = std::string(kPrefix) + "/result";
const std::string kUnits = std::string(kPrefix) + "/units";
constexpr char kResetFrame[] = "00 55 AA 47 00 00 00 00 00";
const double kWait = deadline_seconds(10);  // for a message

// The retained message a new subscriber of `topic` gets first.
std::string retained_on(const MosquittoBroker& broker, const std::string& topic)
{
    MqttTestClient reader(client_settings(broker, "panel"));
    if (reader.connect() != 0 || reader.subscribe(topic) >= 0x80 || !reader.wait_for_count(topic, 1, kWait))
        return "(nothing)";
    const ReceivedMessage message = reader.messages_on(topic).at(0);
    return message.retain ? message.payload : "(not retained) " + message.payload;
}

class MqttTopics : public OnSuiteBroker {};

TEST_F(MqttTopics, RequestsResultsRepliesStatusAndUnitsOverTls)
{
    broker.start();

    MqttTestClient panel(client_settings(broker, "panel", true));
    ASSERT_EQ(panel.connect(), 0);
    ASSERT_LT(panel.subscribe(std::string(kPrefix) + "/#"), 0x80);
    ASSERT_LT(panel.subscribe("replies/#"), 0x80);
    // A retained request waits on the topic before the service subscribes: never carried out.
    panel.publish(kRequest, output_request(0x55, 9, 9), 1, true);

    ServiceRun service(testbed, service_arguments(broker, true), broker.folder());
    service.start();
    ASSERT_TRUE(panel.wait_for_count(kStatus, 1, kWait));
    EXPECT_EQ(panel.messages_on(kStatus).at(0).payload, "online");
    EXPECT_EQ(retained_on(broker, kStatus), "online");
    ASSERT_TRUE(panel.wait_for_count(kUnits, 1, kWait));
    EXPECT_NE(retained_on(broker, kUnits).find("0x261"), std::string::npos) << retained_on(broker, kUnits);

    panel.publish(kRequest, output_request(0x55, 1, 2));
    panel.publish(kGroupTopic, "0x261");
    panel.publish(kRequest, "hello");
    panel.publish(kRequest, std::string(2000, '1'));
    panel.publish(kRequest, std::string("0x261\0,1", 8));
    panel.publish(kRequest, "/0X261,0x55,3,4", 1, false, "replies/panel", "c-42");
    ASSERT_TRUE(panel.wait_for_count(kResult, 6, kWait));
    ASSERT_TRUE(panel.wait_for_count("replies/panel", 1, kWait));

    const std::vector<ReceivedMessage> results = panel.messages_on(kResult);
    ASSERT_EQ(results.size(), 6u);
    EXPECT_TRUE(json_has(results[0].payload, "written", "true")) << results[0].payload;
    EXPECT_TRUE(json_has(results[1].payload, "written", "true")) << results[1].payload;
    EXPECT_TRUE(json_has(results[2].payload, "recognised", "false")) << results[2].payload;
    EXPECT_TRUE(json_has(results[2].payload, "written", "false")) << results[2].payload;
    EXPECT_NE(results[3].payload.find("1024"), std::string::npos) << results[3].payload;
    EXPECT_TRUE(json_has(results[3].payload, "written", "false")) << results[3].payload;
    EXPECT_NE(results[4].payload.find("NUL byte"), std::string::npos) << results[4].payload;
    EXPECT_TRUE(json_has(results[5].payload, "written", "true")) << results[5].payload;
    const ReceivedMessage reply = panel.messages_on("replies/panel").at(0);
    EXPECT_EQ(reply.correlation, "c-42");
    EXPECT_EQ(reply.payload, results[5].payload);

    EXPECT_EQ(frames(testbed), (std::vector<std::string>{output_frame(0x55, 1, 2), kResetFrame, output_frame(0x55, 3, 4)}));

    const auto stop_start = std::chrono::steady_clock::now();
    EXPECT_EQ(service.stop(), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - stop_start, std::chrono::seconds(2));
    EXPECT_EQ(retained_on(broker, kStatus), "offline");
    // It asked for its own two request topics and nothing wider.
    const std::string log = broker.log();
    EXPECT_NE(log.find(std::string(" ") + kRequest), std::string::npos);
    EXPECT_NE(log.find(std::string(" ") + kGroupTopic), std::string::npos);
    EXPECT_EQ(log.find("pelvan/#"), std::string::npos);
}

// The system's CAs do not vouch for the suite's broker: the service never
// takes it for the real one, so it never logs in or takes a request there.
TEST_F(MqttTopics, ABrokerNoTrustedCaVouchesForIsNotTalkedTo)
{
    broker.start();
    MqttTestClient panel(client_settings(broker, "panel", true));
    ASSERT_EQ(panel.connect(), 0);
    ASSERT_LT(panel.subscribe(kStatus), 0x80);

    std::vector<std::string> arguments = service_arguments(broker, true);
    arguments.back() = "/etc/ssl/certs/ca-certificates.crt";  // the value of --mqtt-ca
    ServiceRun service(testbed, arguments, broker.folder());
    service.start();
    EXPECT_FALSE(panel.wait_for_count(kStatus, 1, 3)) << panel.messages_on(kStatus).at(0).payload;
    EXPECT_EQ(broker.log().find("u'service'"), std::string::npos) << broker.log();
    EXPECT_EQ(service.stop(), 0);
}

// A broker whose certificate no trusted CA vouches for, mended while the
// service keeps trying: the next try after the mending reaches it.
TEST_F(MqttTopics, ABrokerWhoseCertificateIsMendedIsReachedThen)
{
    broker.start();
    broker.stop();
    const std::string f = broker.folder() + "/";
    ASSERT_EQ(std::rename((f + "server.crt").c_str(), (f + "server.good.crt").c_str()), 0);
    // The same key and name, signed by itself.
    ASSERT_EQ(run_command({"openssl", "req", "-x509", "-key", f + "server.key", "-out", f + "server.crt", "-days", "2",
                           "-subj", "/CN=localhost", "-addext", "subjectAltName=DNS:localhost,IP:127.0.0.1"}),
              0);
    broker.start();
    ServiceRun service(testbed, service_arguments(broker, true), broker.folder());
    service.start();
    std::this_thread::sleep_for(std::chrono::seconds(2));  // a few tries, each refused
    broker.stop();
    ASSERT_EQ(std::rename((f + "server.good.crt").c_str(), (f + "server.crt").c_str()), 0);
    broker.start();

    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    ASSERT_LT(panel.subscribe(kStatus), 0x80);
    // The backoff after 2 s of failures is 4 s at the most.
    EXPECT_TRUE(panel.wait_for_count(kStatus, 1, 15)) << service.log();
    EXPECT_EQ(retained_on(broker, kStatus), "online") << service.log();
    EXPECT_EQ(service.stop(), 0);
    const std::string log = service.log();
    EXPECT_NE(log.find("TLS"), std::string::npos) << log;  // the refused tries were logged as such
    EXPECT_EQ(log.find("Invalid function arguments"), std::string::npos) << log;
}

TEST_F(MqttTopics, WillSaysOfflineWhenTheServiceDies)
{
    broker.start();
    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    ASSERT_LT(panel.subscribe(kStatus), 0x80);

    // A keepalive of 5 s: should the connection outlive the process (under
    // Wine, its server now and then holds a killed program's socket open),
    // the broker gives it up within 7.5 s and says the will all the same.
    std::vector<std::string> arguments = service_arguments(broker, false);
    arguments.insert(arguments.end(), {"--mqtt-keepalive", "5"});
    ServiceRun service(testbed, arguments, broker.folder());
    service.start();
    ASSERT_TRUE(panel.wait_for_count(kStatus, 1, kWait));
    service.kill();
    ASSERT_TRUE(panel.wait_for_count(kStatus, 2, kWait));
    EXPECT_EQ(panel.messages_on(kStatus).at(1).payload, "offline");
    EXPECT_EQ(retained_on(broker, kStatus), "offline");
}

TEST_F(MqttTopics, UnitsArePublishedAgainWhenTheyChange)
{
    broker.start();
    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    ASSERT_LT(panel.subscribe(kUnits), 0x80);

    ServiceRun service(testbed, service_arguments(broker, false), broker.folder());
    service.start();
    ASSERT_TRUE(panel.wait_for_count(kUnits, 1, kWait));
    EXPECT_EQ(panel.messages_on(kUnits).at(0).payload.find("0x262"), std::string::npos);

    testbed.add_interface(0x10F7, 0x0262);
    ASSERT_TRUE(panel.wait_for_count(kUnits, 2, kWait)) << "no new list after a unit came";
    EXPECT_NE(panel.messages_on(kUnits).at(1).payload.find("0x262"), std::string::npos) << panel.messages_on(kUnits).at(1).payload;

    testbed.unplug(0);
    ASSERT_TRUE(panel.wait_for_count(kUnits, 3, kWait)) << "no new list after a unit went";
    EXPECT_EQ(panel.messages_on(kUnits).at(2).payload.find("0x261"), std::string::npos) << panel.messages_on(kUnits).at(2).payload;
    EXPECT_EQ(retained_on(broker, kUnits), panel.messages_on(kUnits).at(2).payload);
    EXPECT_EQ(service.stop(), 0);
}

TEST_F(MqttTopics, NoOneWithoutPasswordOrOutsideTheAclSwitchesALight)
{
    broker.start();
    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    ASSERT_LT(panel.subscribe(kResult), 0x80);
    ServiceRun service(testbed, service_arguments(broker, false), broker.folder());
    service.start();
    wait_online(broker);

    MqttTestClient anonymous(client_settings(broker, ""));
    EXPECT_NE(anonymous.connect(), 0);
    TestClientSettings wrong = client_settings(broker, "panel");
    wrong.password = "guess";
    MqttTestClient guesser(wrong);
    EXPECT_NE(guesser.connect(), 0);
    // The command-line client, as a user would try it.
    const std::string port = std::to_string(broker.port());
    EXPECT_NE(run_command({"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-t", kRequest, "-m", "0x261", "-q", "1"}), 0);
    EXPECT_NE(run_command({"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-u", "panel", "-P", "guess", "-t", kRequest,
                           "-m", "0x261", "-q", "1"}),
              0);

    // Known to the broker, but the ACL gives it other topics only.
    MqttTestClient outsider(client_settings(broker, "outsider"));
    ASSERT_EQ(outsider.connect(), 0);
    EXPECT_EQ(outsider.publish_acknowledged(kRequest, "0x261"), 0x87);
    EXPECT_EQ(outsider.publish_acknowledged(kGroupTopic, "0x261"), 0x87);

    // The allowed requests, after all the others, with the README's
    // commands for one light and for a group: the only frames.
    EXPECT_EQ(run_command({"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-u", "panel", "-P", "panel-secret", "-q", "1",
                           "-t", kRequest, "-m", "0x261,0x55,1,2,0,0"}),
              0);
    EXPECT_EQ(run_command({"mosquitto_pub", "-h", "127.0.0.1", "-p", port, "-u", "panel", "-P", "panel-secret", "-q", "1",
                           "-t", kGroupTopic, "-m", "0x261"}),
              0);
    ASSERT_TRUE(panel.wait_for_count(kResult, 2, kWait));
    EXPECT_FALSE(panel.wait_for_count(kResult, 3, 0.5));
    EXPECT_EQ(frames(testbed), (std::vector<std::string>{output_frame(0x55, 1, 2), kResetFrame}));
    EXPECT_EQ(service.stop(), 0);
}

// Messages that are no requests of the service: a retained one (published
// while it is subscribed), one whose response topic is among the service's
// own, one larger than the service takes (the broker drops it unsent, the
// service's memory stays where it was). Each failed request is logged.
TEST_F(MqttTopics, RetainedOwnTopicAnswersAndLargePacketsAreNotTaken)
{
    broker.start();
    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    ASSERT_LT(panel.subscribe(std::string(kPrefix) + "/#"), 0x80);
    ServiceRun service(testbed, service_arguments(broker, false), broker.folder());
    service.start();
    ASSERT_TRUE(panel.wait_for_count(kUnits, 1, kWait));
    auto peak_kb = [&service] {
        std::ifstream status("/proc/" + std::to_string(service.pid()) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.compare(0, 7, "VmHWM:\t") == 0) return std::atol(line.c_str() + 7);
        return -1L;
    };
    const long peak_before = peak_kb();

    struct Row {
        const char* what;
        std::string payload;
        bool retain;
        std::string response_topic;
        const char* result;  // what its result says; nullptr: no result
        const char* logged;
    };
    const Row rows[] = {
        {"retained", output_request(0x55, 7, 7), true, "", nullptr, "skipped a retained message on " },
        {"answer into status", output_request(0x55, 8, 8), false, kStatus, "own topics", "own topics"},
        {"answer under units", output_request(0x55, 9, 9), false, kUnits + "/x", "own topics", "own topics"},
        {"larger than the service takes", std::string(64 << 20, '1'), false, "", nullptr, nullptr},
        {"no unit there", "0x262", false, "", "\"written\":false", "MQTT request \"0x262\" on pelvan/line1/request"},
        {"no request", "hello", false, "", "\"recognised\":false", "MQTT request \"hello\" on pelvan/line1/request"},
    };
    std::size_t results = 0;
    for (const Row& row : rows) {
        panel.publish(kRequest, row.payload, 1, row.retain, row.response_topic, row.response_topic.empty() ? "" : "c");
        if (row.result == nullptr) continue;
        ASSERT_TRUE(panel.wait_for_count(kResult, ++results, kWait)) << row.what;
        const std::string result = panel.messages_on(kResult).back().payload;
        EXPECT_NE(result.find(row.result), std::string::npos) << row.what << ": " << result;
    }
    panel.publish(kRequest, output_request(0x55, 1, 1));
    ASSERT_TRUE(panel.wait_for_count(kResult, ++results, kWait));
    EXPECT_FALSE(panel.wait_for_count(kResult, results + 1, 0.5)) << panel.messages_on(kResult).back().payload;
    EXPECT_EQ(frames(testbed), (std::vector<std::string>{output_frame(0x55, 1, 1)}));
    const std::string log = service.log();
    for (const Row& row : rows) {
        if (row.logged == nullptr) continue;
        EXPECT_NE(log.find(row.logged), std::string::npos) << row.what << ":\n" << log;
    }
    // Nothing but the service's own words reached its status and units.
    for (const ReceivedMessage& message : panel.messages_on(kStatus)) EXPECT_EQ(message.payload, "online");
    for (const ReceivedMessage& message : panel.messages_on(kUnits)) EXPECT_EQ(message.payload.find("written"), std::string::npos);
    const long peak_after = peak_kb();
    std::printf("peak memory (VmHWM): %ld kB before a 64 MB message, %ld kB after\n", peak_before, peak_after);
    EXPECT_LT(peak_after - peak_before, 8 * 1024);
    EXPECT_EQ(service.stop(), 0);
}

// What makes the service refuse to start: one line on standard error, a status other than 0.
TEST_F(MqttTopics, UnusableOptionsStopTheStart)
{
    const std::string shared = broker.folder() + "/shared.password";
    {
        FILE* file = std::fopen(shared.c_str(), "w");
        std::fputs("panel-secret\n", file);
        std::fclose(file);
        chmod(shared.c_str(), 0640);
    }
    const std::string spaced = broker.folder() + "/spaced.password";
    {
        FILE* file = std::fopen(spaced.c_str(), "w");
        std::fputs("panel-secret \n", file);
        std::fclose(file);
        chmod(spaced.c_str(), 0600);
    }
    const std::string url = broker.url();
    struct Case {
        std::vector<std::string> arguments;
        std::string says;
    };
    const Case cases[] = {
        {{"--mqtt", "http://127.0.0.1:1883"}, "--mqtt takes mqtt://"},
        {{"--mqtt", "mqtt://127.0.0.1:99999"}, "--mqtt takes mqtt://"},
        {{"--mqtt", url, "--mqtt-ca", broker.folder() + "/ca.crt"}, "needs an mqtts://"},
        {{"--mqtt", url, "--mqtt-user", "panel", "--mqtt-password-file", shared}, "readable by its owner only"},
        {{"--mqtt", url, "--mqtt-user", "panel", "--mqtt-password-file", broker.folder() + "/none"}, "cannot read"},
        {{"--mqtt", url, "--mqtt-password-file", broker.password_file("panel")}, "needs --mqtt-user"},
        {{"--mqtt", url, "--mqtt-group", "a/b"}, "--mqtt-group takes"},
        {{"--mqtt", url, "--mqtt-prefix", "pelvan/#"}, "--mqtt-prefix takes"},
        {{"--mqtt", url, "--mqtt-keepalive", "1"}, "--mqtt-keepalive takes"},
        {{"--mqtt-prefix", "pelvan/x"}, "need --mqtt URL"},
        {{"--mqtt", url, "--mqtt-prefix", "line\n1"}, "holds a control character"},
        {{"--mqtt", url, "--mqtt-group", "fl\xff"}, "is not UTF-8 text"},
        {{"--mqtt", url, "--mqtt-user", "panel", "--mqtt-password-file", spaced}, "space or tab"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{serve_program()};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        std::string output;
        EXPECT_NE(run_command(argv, &output), 0) << c.arguments.back();
        EXPECT_NE(output.find(c.says), std::string::npos) << output;
        EXPECT_EQ(std::count(output.begin(), output.end(), '\n'), 1) << output;
    }
}

}  // namespace
