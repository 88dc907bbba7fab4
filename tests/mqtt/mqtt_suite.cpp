/*
 * Sets up the two ends of an MQTT test and turns what goes in and what comes out into comparable
 * text. add_suite_users gives the broker the accounts that service_arguments and client_settings
 * then log in with, so names and passwords must agree between them. A test publishes
 * output_request and looks for output_frame, made from the same three bytes, in what frames
 * returns.
 */
#include "mqtt_suite.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>

std::string test_folder()
{
    // Null outside a running test, so the folder can be asked for only from within one.
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    const std::string chosen = environment_value("MQTT_SUITE_WORK_DIR");
    return (chosen.empty() ? std::string(MQTT_WORK_DIR) : chosen) + "/" + test->test_suite_name() + "." + test->name();
}

void add_suite_users(MosquittoBroker& broker, const std::string& prefix)
{
    const std::string signals = prefix + "/signals/+", beats = prefix + "/watches/+/beat";
    broker.add_user(
        {"service", "service-secret", {prefix + "/request", kGroupTopic, signals, beats}, {prefix + "/#", "replies/#"}});
    broker.add_user(
        {"panel", "panel-secret", {prefix + "/#", "replies/#"}, {prefix + "/request", kGroupTopic, signals, beats}});
    broker.add_user({"outsider", "outsider-secret", {"pelvan/other/#"}, {"pelvan/other/#"}});
}

std::vector<std::string> service_arguments(const MosquittoBroker& broker, bool tls, const std::string& prefix,
                                           int http_port)
{
    std::vector<std::string> arguments{"--listen", "127.0.0.1:" + std::to_string(http_port),
                                       "--mqtt",      tls ? broker.tls_url() : broker.url(),
                                       "--mqtt-prefix", prefix,
                                       "--mqtt-group",  kGroup,
                                       "--mqtt-user",   "service",
                                       "--mqtt-password-file", broker.password_file("service")};
    if (tls) arguments.insert(arguments.end(), {"--mqtt-ca", broker.ca_file()});
    return arguments;
}

TestClientSettings client_settings(const MosquittoBroker& broker, const std::string& user, bool tls)
{
    TestClientSettings settings;
    settings.port = tls ? broker.tls_port() : broker.port();
    if (tls) {
        settings.host = "127.0.0.1";  // named in the certificate: no name lookup, which a bare root cannot make
        settings.ca_file = broker.ca_file();
    }
    settings.user = user;
    // Relies on the password being the user name plus this ending, as add_suite_users sets it; a
    // user added otherwise cannot log in with these settings.
    if (!user.empty()) settings.password = user + "-secret";
    return settings;
}

bool json_has(const std::string& json, const std::string& name, const std::string& value)
{
    std::string escaped;
    for (char c : value) {
        if (std::string("\\^$.|?*+()[]{}").find(c) != std::string::npos) escaped += '\\';
        escaped += c;
    }
    // The value is given as JSON text, so a string brings its own quotes. The comma or brace
    // required after it keeps 80 from matching 800.
    return std::regex_search(json, std::regex("\"" + name + "\"\\s*:\\s*" + escaped + "\\s*[,}]"));
}

std::vector<std::string> frames(const HidrawTestbed& testbed)
{
    std::vector<std::string> found;
    for (const WriteRecord& record : testbed.records()) found.push_back(hex_bytes(record.bytes));
    return found;
}

std::string output_frame(int a, int b, int c)
{
    char text[64];
    // The bytes 0x55, 1, 2 give "00 55 AA 45 55 01 02 00 00". The width is a minimum, so each
    // argument must stay within 0 to 255.
    std::snprintf(text, sizeof text, "00 55 AA 45 %02X %02X %02X 00 00", a, b, c);
    return text;
}

std::string output_request(int a, int b, int c)
{
    char text[64];
    std::snprintf(text, sizeof text, "0x261,%x,%x,%x,0,0", a, b, c);
    return text;
}

void wait_online(const MosquittoBroker& broker)
{
    MqttTestClient watcher(client_settings(broker, "panel"));
    // A failed ASSERT returns from this function alone: the test is marked as failed, but the
    // caller carries on.
    ASSERT_EQ(watcher.connect(), 0);
    ASSERT_LT(watcher.subscribe(kStatus), 0x80);
    ASSERT_TRUE(watcher.wait_for(
        [](const std::vector<ReceivedMessage>& all) { return !all.empty() && all.back().payload == "online"; }, 15));
}

std::string http_get(int http_port, const std::string& path)
{
    std::string output;
    // Without its -f option curl exits with 0 on an HTTP error status too, so the error page is
    // returned as text; a failed connection gives an empty string.
    if (run_command({"curl", "-s", "--max-time", "5", "http://127.0.0.1:" + std::to_string(http_port) + path}, &output) != 0)
        return "";
    return output;
}
