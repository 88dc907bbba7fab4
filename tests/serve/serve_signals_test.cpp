// Signals end to end: the configuration's scenes and watches, PUT/DELETE
// /v1/signals, beats and Alertmanager's webhook to the exact frames the
// emulated units receive; the state kept across SIGKILL and replugs; bad
// input refused whole.
#include <gtest/gtest.h>

#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <thread>

#include "serve_support.h"

using Lines = std::vector<std::string>;

namespace {

using Clock = std::chrono::steady_clock;

// The frames of the scenes below (the address is not in the frame).
constexpr char kOff[] = "00 55 AA 47 00 00 00 00 00";    // reset
constexpr char kRed[] = "00 55 AA 45 55 01 02 00 00";    // 0x55,1,2,0,0
constexpr char kGreen[] = "00 55 AA 45 55 02 00 00 00";  // 0x55,2,0,0,0
constexpr char kBlue[] = "00 55 AA 45 55 03 00 00 00";   // 0x55,3,0

constexpr char kScenes[] =
    "[scenes]\n"
    "off = \"reset\"\n"
    "red = \"0x55,1,2,0,0\"\n"
    "green = \"0x55,2,0,0,0\"\n"
    "blue = \"0x55,3,0\"\n"
    "[units.0x261]\n"
    "idle = \"off\"\n"
    "[units.0x262]\n"
    "idle = \"blue\"\n";

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string temporary_directory()
{
    char path[] = "/tmp/pelvan-signals-XXXXXX";
    return mkdtemp(path) != nullptr ? path : "";
}

long long monotonic_microseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

// A service on the scenes above (and `more` of the file) with a state
// directory of its own, which outlives a restart.
struct SignalService {
    explicit SignalService(const std::string& more = "", const std::string& state = "")
        : state_directory(state.empty() ? temporary_directory() : state),
          config(temporary_file(std::string(kScenes) + more, 0600))
    {
        start();
    }
    void start(const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> arguments{"--config", config, "--state-directory", state_directory};
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        service.reset(new Service(arguments));
    }
    std::string url(const std::string& path) const { return service->url(path); }

    std::string state_directory;
    std::string config;
    std::unique_ptr<Service> service;
};

Reply put(const SignalService& lit, const std::string& name, const std::string& body)
{
    return curl({"-X", "PUT", "--data-binary", body, lit.url("/v1/signals/" + name)});
}
Reply put(const SignalService& lit, const std::string& name, const std::string& unit, const std::string& scene,
          int priority, int ttl = 0)
{
    std::string body = "{\"unit\":\"" + unit + "\",\"scene\":\"" + scene + "\",\"priority\":" + std::to_string(priority);
    if (ttl != 0) body += ",\"ttl\":" + std::to_string(ttl);
    return put(lit, name, body + "}");
}
Reply remove(const SignalService& lit, const std::string& name)
{
    return curl({"-X", "DELETE", lit.url("/v1/signals/" + name)});
}
Reply beat(const SignalService& lit, const std::string& watch)
{
    return curl({"-X", "POST", lit.url("/v1/watches/" + watch + "/beat")});
}

// The frames each interface received, in order, as "SCENE" names.
std::map<int, Lines> frames_by_unit(HidrawTestbed& testbed)
{
    testbed.settle();
    std::map<int, Lines> frames;
    for (const WriteRecord& record : testbed.records()) {
        const std::string bytes = hex_bytes(record.bytes);
        const std::string name = bytes == kOff ? "off" : bytes == kRed ? "red" : bytes == kGreen ? "green"
                                 : bytes == kBlue ? "blue" : bytes;
        frames[record.unit].push_back(record.error == 0 ? name : name + " " + errno_name(record.error));
    }
    return frames;
}

// Waits up to `seconds` until the interfaces received `count` frames in all.
bool wait_for_frames(HidrawTestbed& testbed, std::size_t count, double seconds = 5)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(deadline_seconds(seconds));
    for (;;) {
        testbed.settle();
        if (testbed.records().size() >= count) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A ladder: steps, then the frames each unit received (interface 0 is
// 0x261, interface 1 is 0x262). A step is "put NAME UNIT SCENE PRIORITY [TTL]",
// "delete NAME" or "expire" (waits until every ttl is over).
struct Ladder {
    const char* name;
    Lines steps;
    Lines on_261;
    Lines on_262;
};

void PrintTo(const Ladder& ladder, std::ostream* out) { *out << ladder.name; }

class Ladders : public testing::TestWithParam<Ladder> {};

TEST_P(Ladders, TheUnitShowsItsMostUrgentSignal)
{
    const Ladder& ladder = GetParam();
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    testbed.add_interface(kVendor, 0x0262);
    SignalService lit;
    ASSERT_TRUE(lit.service->started()) << lit.service->log();
    // At the start each unit is sent its idle scene.
    ASSERT_TRUE(wait_for_frames(testbed, 2));

    for (const std::string& step : ladder.steps) {
        std::istringstream words(step);
        std::string verb, name, unit, scene;
        int priority = 0, ttl = 0;
        words >> verb >> name >> unit >> scene >> priority >> ttl;
        if (verb == "put") {
            const Reply reply = put(lit, name, unit, scene, priority, ttl);
            ASSERT_EQ(reply.status, 200) << step << ": " << reply.body;
        } else if (verb == "delete") {
            const Reply reply = remove(lit, name);
            ASSERT_EQ(reply.status, 200) << step << ": " << reply.body;
        } else {
            const auto deadline = Clock::now() + std::chrono::seconds(5);
            while (has(curl({lit.url("/v1/signals")}).body, "\"name\"") && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    const std::size_t expected = ladder.on_261.size() + ladder.on_262.size();
    wait_for_frames(testbed, expected);
    // Nothing more comes: GET /v1/signals settles the board and sends what changed.
    curl({lit.url("/v1/signals")});
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    std::map<int, Lines> frames = frames_by_unit(testbed);
    EXPECT_EQ(frames[0], ladder.on_261);
    EXPECT_EQ(frames[1], ladder.on_262);
}

INSTANTIATE_TEST_SUITE_P(
    Serve, Ladders,
    testing::Values(
        Ladder{"raise", {"put a 0x261 red 50"}, {"off", "red"}, {"blue"}},
        Ladder{"raise_higher", {"put a 0x261 red 50", "put b 0x261 green 80"}, {"off", "red", "green"}, {"blue"}},
        Ladder{"raise_lower_changes_nothing", {"put a 0x261 green 80", "put b 0x261 red 50"}, {"off", "green"}, {"blue"}},
        Ladder{"clear_the_top", {"put a 0x261 red 50", "put b 0x261 green 80", "delete b"},
               {"off", "red", "green", "red"}, {"blue"}},
        Ladder{"clear_the_last_shows_idle", {"put a 0x261 red 50", "delete a"}, {"off", "red", "off"}, {"blue"}},
        Ladder{"expire_to_the_next_then_idle", {"put a 0x261 red 50 1", "put b 0x261 green 60 1", "expire"},
               {"off", "red", "green", "off"}, {"blue"}},
        Ladder{"equal_priorities_the_later_shows", {"put a 0x261 red 50", "put b 0x261 green 50", "delete b"},
               {"off", "red", "green", "red"}, {"blue"}},
        Ladder{"same_scene_sends_no_frame", {"put a 0x261 red 50", "put b 0x261 red 80", "delete a"},
               {"off", "red"}, {"blue"}},
        Ladder{"update_moves_the_signal", {"put a 0x261 red 50", "put a 0x262 green 50"}, {"off", "red", "off"},
               {"blue", "green"}},
        Ladder{"two_units", {"put a 0x261 red 50", "put b 0x262 green 50", "delete a", "delete b"},
               {"off", "red", "off"}, {"blue", "green", "blue"}}),
    [](const testing::TestParamInfo<Ladder>& info) { return std::string(info.param.name); });

// A watch: beats on time keep it quiet, a missed beat raises its signal
// within 1 s of the deadline, the next beat clears it.
TEST(ServeSignals, WatchRaisesItsSignalWhenBeatsStopAndTheNextBeatClearsIt)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    SignalService lit("[watches.backup]\nunit = \"0x261\"\nevery = 2\nscene = \"red\"\npriority = 90\n");
    ASSERT_TRUE(lit.service->started()) << lit.service->log();
    ASSERT_TRUE(wait_for_frames(testbed, 1));

    // 2.8 s of beats 0.7 s apart: longer than a period, no miss.
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(beat(lit, "backup").status, 200);
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    ASSERT_EQ(beat(lit, "backup").status, 200);
    const long long last_beat = monotonic_microseconds();
    EXPECT_EQ(frames_by_unit(testbed)[0], (Lines{"off"}));

    ASSERT_TRUE(wait_for_frames(testbed, 2, 5)) << lit.service->log();
    const std::vector<WriteRecord> records = testbed.records();
    EXPECT_EQ(hex_bytes(records.back().bytes), kRed);
    const long long late = records.back().microseconds - (last_beat + 2000000);
    EXPECT_GT(late, -100000) << "raised before the deadline";
    EXPECT_LT(late, 1000000) << "raised more than 1 s after the deadline";
    const Reply watches = curl({lit.url("/v1/watches")});
    EXPECT_TRUE(has(watches.body, "\"missed\":true")) << watches.body;
    EXPECT_TRUE(has(watches.body, "\"misses\":1")) << watches.body;
    EXPECT_TRUE(has(curl({lit.url("/v1/signals")}).body, "\"name\":\"watch:backup\""));
    // Its signal is the watch's: only a beat clears it.
    EXPECT_EQ(remove(lit, "watch:backup").status, 409);

    ASSERT_EQ(beat(lit, "backup").status, 200);
    ASSERT_TRUE(wait_for_frames(testbed, 3));
    EXPECT_EQ(frames_by_unit(testbed)[0], (Lines{"off", "red", "off"}));
    EXPECT_TRUE(has(curl({lit.url("/metrics")}).body, "pelvan_watch_misses_total{watch=\"backup\"} 1"))
        << curl({lit.url("/metrics")}).body;
}

// The model of the signals that the changes below make: name to scene and
// priority, with the order that decides a tie.
struct Modelled {
    std::string scene;
    int priority;
    int order;
};
using Model = std::map<std::string, Modelled>;

std::string shown_scene(const Model& model)
{
    const Modelled* top = nullptr;
    for (const auto& entry : model)
        if (top == nullptr || entry.second.priority > top->priority ||
            (entry.second.priority == top->priority && entry.second.order > top->order))
            top = &entry.second;
    return top != nullptr ? top->scene : "off";
}

// "name scene priority;..." of GET /v1/signals, as the model spells it.
std::string listed(const std::string& body)
{
    std::vector<std::string> entries;
    for (std::size_t at = body.find("\"name\":\""); at != std::string::npos; at = body.find("\"name\":\"", at + 1)) {
        const std::size_t start = body.rfind('{', at);
        const std::size_t end = body.find('}', at);
        const std::string entry = body.substr(start, end - start);
        auto field = [&](const std::string& key) {
            const std::size_t from = entry.find("\"" + key + "\":") + key.size() + 3;
            const std::size_t to = entry.find_first_of(",}", from);
            std::string value = entry.substr(from, to - from);
            if (!value.empty() && value[0] == '"') value = value.substr(1, value.size() - 2);
            return value;
        };
        entries.push_back(field("name") + " " + field("scene") + " " + field("priority") + ";");
    }
    std::sort(entries.begin(), entries.end());
    std::string out;
    for (const std::string& entry : entries) out += entry;
    return out;
}

std::string listed(const Model& model)
{
    std::string out;
    for (const auto& entry : model)
        out += entry.first + " " + entry.second.scene + " " + std::to_string(entry.second.priority) + ";";
    return out;
}

// 200 changes with SIGKILL at random moments among them: after each start
// the signals are those of the last change answered 200 (or of the one under
// way, which may have been written before the kill), and the unit is sent
// what they show.
TEST(ServeSignals, SigkillAtRandomMomentsLosesNoAnsweredChange)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    SignalService lit;
    ASSERT_TRUE(lit.service->started()) << lit.service->log();
    std::mt19937 random(20261218);
    const char* scenes[] = {"red", "green", "blue"};

    Model model;
    int order = 0, done = 0, kills = 0;
    while (done < 200) {
        // The next changes, made by a thread of their own until the kill.
        std::vector<std::pair<std::string, Modelled>> changes;  // scene "" clears
        for (int i = 0; i < 40; ++i) {
            const std::string name = "s" + std::to_string(random() % 6);
            if (random() % 4 == 0)
                changes.push_back({name, {"", 0, 0}});
            else
                changes.push_back({name, {scenes[random() % 3], static_cast<int>(random() % 4) * 10, 0}});
        }
        std::atomic<int> answered{0};
        std::thread client([&] {
            for (const auto& change : changes) {
                const Reply reply = change.second.scene.empty() ? remove(lit, change.first)
                                                                : put(lit, change.first, "0x261", change.second.scene,
                                                                      change.second.priority);
                if (reply.status != 200 && reply.status != 404) return;
                answered.fetch_add(1);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 400));
        lit.service->stop(SIGKILL);
        client.join();
        ++kills;

        // The model after the answered changes, and after one more.
        auto apply = [&](Model& target, const std::pair<std::string, Modelled>& change, int& next_order) {
            if (change.second.scene.empty()) {
                target.erase(change.first);
                return;
            }
            auto held = target.find(change.first);
            if (held != target.end() && held->second.scene == change.second.scene &&
                held->second.priority == change.second.priority)
                return;
            target[change.first] = {change.second.scene, change.second.priority, ++next_order};
        };
        const int taken = answered.load();
        for (int i = 0; i < taken; ++i) apply(model, changes[i], order);
        Model one_more = model;
        int one_more_order = order;
        if (taken < static_cast<int>(changes.size())) apply(one_more, changes[taken], one_more_order);

        const std::size_t frames_before = testbed.records().size();
        lit.start();
        ASSERT_TRUE(lit.service->started()) << lit.service->log();
        const std::string now = listed(curl({lit.url("/v1/signals")}).body);
        ASSERT_TRUE(now == listed(model) || now == listed(one_more))
            << "after " << taken << " answered changes: " << now << " / " << listed(model);
        if (now != listed(model)) {
            model = one_more;
            order = one_more_order;
            ++done;
        }
        done += taken;
        // The start sends the unit what the signals show.
        ASSERT_TRUE(wait_for_frames(testbed, frames_before + 1)) << lit.service->log();
        testbed.settle();
        const std::string last = frames_by_unit(testbed)[0].back();
        EXPECT_EQ(last, shown_scene(model)) << "after " << kills << " kills";
    }
    EXPECT_GE(kills, 3);
}

// Waits until GET /v1/units lists `count` units.
bool wait_for_units(const SignalService& lit, std::size_t count)
{
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    for (;;) {
        const std::string body = curl({lit.url("/v1/units")}).body;
        std::size_t listed_units = 0;
        for (std::size_t at = body.find("\"address\""); at != std::string::npos; at = body.find("\"address\"", at + 1))
            ++listed_units;
        if (listed_units == count) return true;
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A unit unplugged and plugged in again (or powered off and on: it shows
// nothing then) is sent what it should show within 1 s of appearing; one
// whose frame found it gone gets the newer scene when it comes back.
TEST(ServeSignals, UnitPluggedInAgainIsSentWhatItShouldShow)
{
    HidrawTestbed testbed;
    const int first = testbed.add_interface(kVendor, 0x0261);
    SignalService lit;
    ASSERT_TRUE(lit.service->started()) << lit.service->log();
    ASSERT_TRUE(wait_for_frames(testbed, 1));
    ASSERT_EQ(put(lit, "build", "0x261", "red", 70).status, 200);
    ASSERT_TRUE(wait_for_frames(testbed, 2));

    // As the kernel does, a node held open since writes ENODEV once its unit is gone.
    testbed.unplug(first);
    testbed.fail_write(first, 0, ENODEV);
    ASSERT_TRUE(wait_for_units(lit, 0));
    long long plugged = monotonic_microseconds();
    const int second = testbed.add_interface(kVendor, 0x0261);
    ASSERT_TRUE(wait_for_frames(testbed, 4)) << lit.service->log();
    EXPECT_LT(testbed.records().back().microseconds - plugged, 1000000);

    // Pulled out just before a change: its frame finds no unit.
    testbed.unplug(second);
    testbed.fail_write(second, 0, ENODEV);
    ASSERT_EQ(put(lit, "deploy", "0x261", "green", 80).status, 200);
    ASSERT_TRUE(wait_for_frames(testbed, 5)) << lit.service->log();
    plugged = monotonic_microseconds();
    const int third = testbed.add_interface(kVendor, 0x0261);
    ASSERT_TRUE(wait_for_frames(testbed, 6)) << lit.service->log() << testing::PrintToString(record_lines(testbed));
    EXPECT_LT(testbed.records().back().microseconds - plugged, 1000000);

    std::map<int, Lines> frames = frames_by_unit(testbed);
    EXPECT_EQ(frames[first], (Lines{"off", "red", "red ENODEV"}));
    EXPECT_EQ(frames[second], (Lines{"red", "green ENODEV"}));
    EXPECT_EQ(frames[third], (Lines{"green"}));
    ASSERT_TRUE(wait_for_units(lit, 1));
    const Reply units = curl({lit.url("/v1/units")});
    EXPECT_TRUE(has(units.body, "\"reached\":true,\"signal\":\"deploy\",\"scene\":\"green\"")) << units.body;
}

struct BadInput {
    const char* name;
    std::string method;
    std::string path;
    std::string body;
    int status;
    const char* reason;  // part of the answer's "error"
};

void PrintTo(const BadInput& c, std::ostream* out) { *out << c.name; }

class BadInputs : public testing::TestWithParam<BadInput> {};

// Each refused with a 4xx and its reason in JSON; the signal that was there
// stays as it was, and no frame goes out.
TEST_P(BadInputs, AreRefusedWithTheirReasonAndChangeNothing)
{
    const BadInput& c = GetParam();
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    SignalService lit("[watches.w]\nunit = \"0x261\"\nevery = 600\nscene = \"red\"\n");
    ASSERT_TRUE(lit.service->started()) << lit.service->log();
    ASSERT_EQ(put(lit, "kept", "0x261", "green", 40).status, 200);
    const std::string before = curl({lit.url("/v1/signals")}).body;
    ASSERT_TRUE(wait_for_frames(testbed, 2));

    std::vector<std::string> arguments{"-X", c.method};
    if (!c.body.empty()) arguments.insert(arguments.end(), {"--data-binary", c.body});
    arguments.push_back(lit.url(c.path));
    const Reply reply = curl(arguments);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_TRUE(is_json(reply.body)) << reply.body;
    EXPECT_TRUE(has(reply.body, c.reason)) << reply.body;
    const std::string after = curl({lit.url("/v1/signals")}).body;
    EXPECT_EQ(listed(after), listed(before));
    EXPECT_EQ(frames_by_unit(testbed)[0], (Lines{"off", "green"}));
    EXPECT_EQ(curl({lit.url("/healthz")}).status, 200);
}

const std::string kGood = "\"unit\":\"0x261\",\"scene\":\"red\"";

INSTANTIATE_TEST_SUITE_P(
    Serve, BadInputs,
    testing::Values(
        BadInput{"unknown_scene", "PUT", "/v1/signals/kept", "{\"unit\":\"0x261\",\"scene\":\"purple\"}", 422,
                 "no scene named purple"},
        BadInput{"unit_that_takes_no_frames", "PUT", "/v1/signals/kept", "{\"unit\":\"0x361\",\"scene\":\"red\"}", 422,
                 "0x361"},
        BadInput{"unit_not_an_address", "PUT", "/v1/signals/kept", "{\"unit\":\"lamp\",\"scene\":\"red\"}", 400, "unit"},
        BadInput{"priority_above_100", "PUT", "/v1/signals/kept", "{" + kGood + ",\"priority\":101}", 400, "priority"},
        BadInput{"priority_below_0", "PUT", "/v1/signals/kept", "{" + kGood + ",\"priority\":-1}", 400, "priority"},
        BadInput{"negative_ttl", "PUT", "/v1/signals/kept", "{" + kGood + ",\"ttl\":-5}", 422, "ttl"},
        BadInput{"huge_ttl", "PUT", "/v1/signals/kept", "{" + kGood + ",\"ttl\":99999999999}", 422, "ttl"},
        BadInput{"name_too_long", "PUT", "/v1/signals/" + std::string(65, 'n'), "{" + kGood + "}", 400, "name"},
        BadInput{"name_with_a_slash", "PUT", "/v1/signals/a%2Fb", "{" + kGood + "}", 400, "'/'"},
        BadInput{"not_json", "PUT", "/v1/signals/kept", "unit=0x261", 400, "JSON"},
        BadInput{"unknown_member", "PUT", "/v1/signals/kept", "{" + kGood + ",\"colour\":1}", 400, "colour"},
        BadInput{"watch_signal_by_hand", "PUT", "/v1/signals/watch:w", "{" + kGood + "}", 422, "watch"},
        BadInput{"clear_unknown", "DELETE", "/v1/signals/nothing", "", 404, "no signal named nothing"},
        BadInput{"beat_unknown_watch", "POST", "/v1/watches/nothing/beat", "", 404, "no watch named nothing"},
        BadInput{"webhook_not_json", "POST", "/v1/alertmanager", "{\"version\":", 400, "JSON"},
        BadInput{"signal_without_a_name", "PUT", "/v1/signals/", "{" + kGood + "}", 404, "no such path"},
        BadInput{"beat_without_a_watch", "POST", "/v1/watches/beat", "", 404, "no such path"},
        BadInput{"signal_path_takes_no_post", "POST", "/v1/signals/kept", "{" + kGood + "}", 405, "PUT"}),
    [](const testing::TestParamInfo<BadInput>& info) { return std::string(info.param.name); });

// 10,000 signals: the first 1,000 are kept, the rest refused with 409; the
// service still answers, and the state holds the 1,000.
TEST(ServeSignals, TenThousandSignalsStopAtTheLimit)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    SignalService lit;
    ASSERT_TRUE(lit.service->started()) << lit.service->log();
    // One curl for all of them, on one connection.
    std::string requests;
    for (int i = 0; i < 10000; ++i) {
        if (i != 0) requests += "next\n";
        requests += "url = \"" + lit.url("/v1/signals/n" + std::to_string(i)) +
                    "\"\nrequest = PUT\ndata = \"{\\\"unit\\\":\\\"0x261\\\",\\\"scene\\\":\\\"red\\\",\\\"priority\\\":" +
                    std::to_string(i % 100) + "}\"\noutput = /dev/null\nwrite-out = \"%{http_code}\\n\"\nsilent\n";
    }
    const std::string config = temporary_file(requests, 0600);
    std::string out;
    ASSERT_EQ(run_to_end({"curl", "-K", config}, &out, 110, false), 0);
    std::map<std::string, int> statuses;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) ++statuses[line];
    EXPECT_EQ(statuses["200"], 1000);
    EXPECT_EQ(statuses["409"], 9000);
    const Reply refused = put(lit, "one-more", "0x261", "red", 50);
    EXPECT_EQ(refused.status, 409);
    EXPECT_TRUE(has(refused.body, "1000 signals")) << refused.body;
    // Updating one that is there is no new signal.
    EXPECT_EQ(put(lit, "n5", "0x261", "green", 99).status, 200);
    EXPECT_EQ(curl({lit.url("/healthz")}).status, 200);

    lit.service->stop(SIGKILL);
    lit.start();
    ASSERT_TRUE(lit.service->started()) << lit.service->log();
    EXPECT_TRUE(has(lit.service->log(), "signals restored from " + lit.state_directory + ": 1000")) << lit.service->log();
}

// A state file that is not valid: the service says so, starts with no
// signals and keeps the file beside the new one.
TEST(ServeSignals, InvalidStateFileIsKeptAsideAndTheServiceStartsEmpty)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    const std::string state = temporary_directory();
    {
        std::ofstream file(state + "/signals.json");
        file << "{\"format\":\"pelvan-serve signals 1\",\"signals\":[{\"name\":";
    }
    SignalService lit("", state);
    ASSERT_TRUE(lit.service->started()) << lit.service->log();
    EXPECT_TRUE(has(lit.service->log(), "is not valid")) << lit.service->log();
    EXPECT_TRUE(has(lit.service->log(), "starting with no signals")) << lit.service->log();
    EXPECT_EQ(listed(curl({lit.url("/v1/signals")}).body), "");
    std::vector<std::string> names;
    DIR* folder = opendir(state.c_str());
    while (dirent* entry = folder ? readdir(folder) : nullptr) names.push_back(entry->d_name);
    if (folder) closedir(folder);
    EXPECT_TRUE(std::any_of(names.begin(), names.end(),
                            [](const std::string& name) { return name.rfind("signals.json.invalid-", 0) == 0; }));
    EXPECT_EQ(put(lit, "fresh", "0x261", "red", 50).status, 200);
    ASSERT_TRUE(wait_for_frames(testbed, 2));
    EXPECT_EQ(frames_by_unit(testbed)[0], (Lines{"off", "red"}));
}

// Configuration errors name the file, the line and the key.
TEST(ServeSignals, ConfigurationErrorsNameFileLineAndKey)
{
    struct Case {
        std::string text;
        std::string message;
    };
    const Case cases[] = {
        {"[scenes]\nred = \"0x55\"\n", ":2: scenes.red: "},
        {"[scenes]\nred = \"0x55,1\"\n[units.0x261]\nidle = \"purple\"\n", ":4: units.0x261.idle: "},
        {"[watches.w]\nunit = \"0x261\"\nscene = \"reset\"\n", ":1: watches.w: needs every"},
        {"[watches.w]\nunit = \"0x261\"\nevery = 0\nscene = \"reset\"\n", ":1: watches.w.every: "},
        {"[[alertmanager.routes]]\nunit = \"0x261\"\nscene = \"red\"\n", ":1: alertmanager.routes[1]: no scene named red"},
        {"[[alertmanager.routes]]\nunit = \"0x261\"\nscene = \"reset\"\npriority = 101\n",
         ":4: alertmanager.routes[1].priority: "},
        {"[units.0x261]\nidle = \"reset\"\nblink = 1\n", ":3: units.0x261.blink: not a setting"},
    };
    for (const Case& c : cases) {
        const std::string file = temporary_file(c.text, 0600);
        std::string log;
        std::vector<std::string> command = program_command(serve_program());
        command.insert(command.end(), {"--config", file, "--listen", "127.0.0.1:0"});
        EXPECT_EQ(run_to_end(command, &log), 2) << log;
        EXPECT_TRUE(has(log, file + c.message)) << c.text << "\n" << log;
    }
}

// SIGHUP takes the new scenes whole: a scene given other bytes is sent at
// once; a file that drops the scene of an active signal is refused, and the
// settings in force stay.
TEST(ServeSignals, SighupTakesNewScenesAndRefusesToOrphanASignal)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    SignalService lit;
    ASSERT_TRUE(lit.service->started()) << lit.service->log();
    ASSERT_EQ(put(lit, "build", "0x261", "green", 50).status, 200);
    ASSERT_TRUE(wait_for_frames(testbed, 2));

    auto reload = [&](const std::string& text, const std::string& logged) {
        std::ofstream(lit.config) << text;
        kill(lit.service->pid(), SIGHUP);
        return lit.service->log_shows(logged);
    };
    std::string changed = kScenes;
    changed.replace(changed.find("green = \"0x55,2,0,0,0\""), 22, "green = \"0x55,1,2,0,0\"");
    ASSERT_TRUE(reload(changed, "signals: 4 scenes")) << lit.service->log();
    ASSERT_TRUE(wait_for_frames(testbed, 3));
    EXPECT_EQ(frames_by_unit(testbed)[0], (Lines{"off", "green", "red"}));

    ASSERT_TRUE(reload("[scenes]\noff = \"reset\"\n", "reload refused")) << lit.service->log();
    EXPECT_TRUE(has(lit.service->log(), "the signal build would be left without its scene")) << lit.service->log();
    EXPECT_EQ(listed(curl({lit.url("/v1/signals")}).body), "build green 50;");
    EXPECT_EQ(put(lit, "other", "0x261", "blue", 10).status, 200);
}

}  // namespace
