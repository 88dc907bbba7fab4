// Signals and watches' beats over MQTT, through the real broker: the frames
// the unit receives, the results on PREFIX/result and the response topic,
// and what is refused or skipped.
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "mqtt_suite.h"
#include "service_run.h"

namespace {

const std::string kResult = std::string(kPrefix) + "/result";
const std::string kSignals = std::string(kPrefix) + "/signals/";
const std::string kWatches = std::string(kPrefix) + "/watches/";
const std::string kUnits = std::string(kPrefix) + "/units";
const double kWait = deadline_seconds(10);  // for a message

constexpr char kOff[] = "00 55 AA 47 00 00 00 00 00";    // reset
constexpr char kRed[] = "00 55 AA 45 55 01 02 00 00";    // 0x55,1,2,0,0
constexpr char kGreen[] = "00 55 AA 45 55 02 00 00 00";  // 0x55,2,0,0,0
constexpr char kBlue[] = "00 55 AA 45 55 03 00 00 00";   // 0x55,3,0

// The service's arguments with the scenes above (and `more` of the file) and
// a state directory of its own in the test's folder.
std::vector<std::string> signal_arguments(const MosquittoBroker& broker, const std::string& more = "")
{
    const std::string config = broker.folder() + "/signals.toml";
    std::ofstream(config) << "[scenes]\noff = \"reset\"\nred = \"0x55,1,2,0,0\"\ngreen = \"0x55,2,0,0,0\"\n"
                             "blue = \"0x55,3,0\"\n[units.0x261]\nidle = \"off\"\n"
                          << more;
    const std::string state = broker.folder() + "/state";
    mkdir(state.c_str(), 0700);
    std::vector<std::string> arguments = service_arguments(broker, false);
    arguments.insert(arguments.end(), {"--config", config, "--state-directory", state});
    return arguments;
}

// Waits until the unit has received `count` frames; what it received.
std::vector<std::string> frames_after(HidrawTestbed& testbed, std::size_t count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(kWait);
    for (;;) {
        testbed.settle();
        std::vector<std::string> found = frames(testbed);
        if (found.size() >= count || std::chrono::steady_clock::now() > deadline) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string body(const std::string& scene, int priority)
{
    return "{\"unit\":\"0x261\",\"scene\":\"" + scene + "\",\"priority\":" + std::to_string(priority) + "}";
}

class MqttSignals : public OnSuiteBroker {};

// A ladder over MQTT, each step's result and frame in turn, then what is
// refused (with its reason) and what is skipped (a retained message).
TEST_F(MqttSignals, RaiseHigherClearAndRefuse)
{
    broker.start();
    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    ASSERT_LT(panel.subscribe(kResult), 0x80);
    ASSERT_LT(panel.subscribe("replies/#"), 0x80);
    ASSERT_LT(panel.subscribe(kUnits), 0x80);
    ServiceRun service(testbed, signal_arguments(broker), broker.folder());
    service.start();
    // The unit is sent its idle scene at the start.
    ASSERT_EQ(frames_after(testbed, 1), (std::vector<std::string>{kOff}));
    // Subscribed once the units' list is out (it follows the subscriptions).
    ASSERT_TRUE(panel.wait_for_count(kUnits, 1, kWait));

    struct Step {
        std::string topic, payload;
        const char* result_has;  // a member of the result, "name": value
        const char* value;
        std::vector<std::string> frames;  // every frame received up to now
    };
    const std::vector<Step> steps{
        {kSignals + "a", body("red", 50), "name", "\"a\"", {kOff, kRed}},
        {kSignals + "b", body("green", 80), "priority", "80", {kOff, kRed, kGreen}},
        // Lower than what shows: kept, nothing sent.
        {kSignals + "c", body("blue", 10), "name", "\"c\"", {kOff, kRed, kGreen}},
        // An empty payload clears: the next one shows, then the one after, then idle.
        {kSignals + "b", "", "cleared", "true", {kOff, kRed, kGreen, kRed}},
        {kSignals + "a", "", "cleared", "true", {kOff, kRed, kGreen, kRed, kBlue}},
        {kSignals + "c", "", "cleared", "true", {kOff, kRed, kGreen, kRed, kBlue, kOff}},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        panel.publish(step.topic, step.payload);
        ASSERT_TRUE(panel.wait_for_count(kResult, i + 1, kWait)) << step.topic;
        const std::string result = panel.messages_on(kResult).at(i).payload;
        EXPECT_TRUE(json_has(result, step.result_has, step.value)) << step.topic << ": " << result;
        EXPECT_EQ(result.find("\"status\""), std::string::npos) << result;
        EXPECT_EQ(frames_after(testbed, step.frames.size()), step.frames) << step.topic << " " << step.payload;
    }

    // Refused whole, each with its reason in the result: nothing sent.
    struct Refusal {
        std::string topic, payload, reason;
    };
    const std::vector<Refusal> refusals{
        {kSignals + "x", "not json", "no JSON object"},
        {kSignals + "x", body("purple", 50), "purple"},
        {kSignals + "x", body("red", 101), "priority"},
        {kSignals + "never-raised", "", "never-raised"},
        {kWatches + "nobody/beat", "", "nobody"},
    };
    for (const Refusal& refusal : refusals) panel.publish(refusal.topic, refusal.payload);
    ASSERT_TRUE(panel.wait_for_count(kResult, steps.size() + refusals.size(), kWait));
    for (std::size_t i = 0; i < refusals.size(); ++i) {
        const std::string result = panel.messages_on(kResult).at(steps.size() + i).payload;
        EXPECT_NE(result.find("\"error\""), std::string::npos) << refusals[i].payload << ": " << result;
        EXPECT_NE(result.find(refusals[i].reason), std::string::npos) << refusals[i].payload << ": " << result;
        EXPECT_EQ(result.find("\"status\""), std::string::npos) << result;
    }

    // A retained message is never taken; the one after it is, and answers on
    // its response topic too.
    panel.publish(kSignals + "kept", body("green", 90), 1, true);
    panel.publish(kSignals + "d", body("red", 60), 1, false, "replies/panel", "c-7");
    ASSERT_TRUE(panel.wait_for_count("replies/panel", 1, kWait));
    const ReceivedMessage reply = panel.messages_on("replies/panel").at(0);
    EXPECT_EQ(reply.correlation, "c-7");
    EXPECT_TRUE(json_has(reply.payload, "name", "\"d\"")) << reply.payload;
    ASSERT_TRUE(panel.wait_for_count(kResult, steps.size() + refusals.size() + 1, kWait));
    EXPECT_EQ(panel.messages_on(kResult).back().payload, reply.payload);
    EXPECT_EQ(frames_after(testbed, 7), (std::vector<std::string>{kOff, kRed, kGreen, kRed, kBlue, kOff, kRed}));
    EXPECT_NE(service.log().find("skipped a retained message on " + kSignals + "kept"), std::string::npos)
        << service.log();
    // A response topic under the service's signals would raise one with its own result.
    panel.publish(std::string(kPrefix) + "/request", "0x261", 1, false, kSignals + "loop");
    ASSERT_TRUE(panel.wait_for_count(kResult, steps.size() + refusals.size() + 2, kWait));
    EXPECT_NE(panel.messages_on(kResult).back().payload.find("response topic"), std::string::npos)
        << panel.messages_on(kResult).back().payload;
    EXPECT_EQ(service.stop(), 0);
}

// A watch missed, then its beat over MQTT: the unit shows the watch's scene,
// then its idle scene again.
TEST_F(MqttSignals, AWatchBeatOverMqttClearsTheMiss)
{
    broker.start();
    MqttTestClient panel(client_settings(broker, "panel"));
    ASSERT_EQ(panel.connect(), 0);
    ASSERT_LT(panel.subscribe(kResult), 0x80);
    ASSERT_LT(panel.subscribe(kUnits), 0x80);
    ServiceRun service(testbed,
                       signal_arguments(broker, "[watches.backup]\nunit = \"0x261\"\nevery = 2\nscene = \"red\"\n"
                                                "priority = 90\n"),
                       broker.folder());
    service.start();
    ASSERT_TRUE(panel.wait_for_count(kUnits, 1, kWait));
    // Idle at the start, the miss 2 s later.
    ASSERT_EQ(frames_after(testbed, 2), (std::vector<std::string>{kOff, kRed}));
    panel.publish(kWatches + "backup/beat", "");
    ASSERT_TRUE(panel.wait_for_count(kResult, 1, kWait));
    const std::string result = panel.messages_on(kResult).at(0).payload;
    EXPECT_TRUE(json_has(result, "watch", "\"backup\"")) << result;
    EXPECT_TRUE(json_has(result, "beat", "true")) << result;
    // (The next period, 2 s from the beat, may have been missed too by now.)
    std::vector<std::string> received = frames_after(testbed, 3);
    received.resize(3);
    EXPECT_EQ(received, (std::vector<std::string>{kOff, kRed, kOff}));
    EXPECT_EQ(service.stop(), 0);
}

}  // namespace
