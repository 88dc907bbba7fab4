// The signals: scenes read as the command line reads requests, the board's
// ladders and watches on a clock the tests drive, the state file across a
// restart, Alertmanager's webhook, and bad input refused whole.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fakes/recording_device_ops.h"
#include "request/request.h"
#include "service/alertmanager_webhook.h"
#include "service/scene_table.h"
#include "service/signal_board.h"
#include "service/signal_json.h"
#include "service/state_file.h"

namespace {

// It is 2023-11-14T22:13:20Z. The listing tests at the end spell out times derived from it, so a
// change here breaks their expected text.
constexpr std::int64_t kStart = 1700000000000;  // a wall-clock time, in ms

// EXPECT rather than ASSERT because gtest's ASSERT macros return without a value and so do not
// compile in a function that returns one. A scene that does not read fails the test, which still
// goes on.
Scene scene_of(const std::string& name, const std::string& text)
{
    Scene scene;
    std::string error;
    EXPECT_TRUE(read_scene(name, text, scene, error)) << name << ": " << error;
    return scene;
}

// A board with the scenes red, yellow, green and the idle scene all-off on 0x262.
SignalBoard make_board()
{
    SignalBoard board;
    // The scenes go in before the idle scene is set, since set_unit_idle refuses a name the table
    // does not hold. "red" is first on purpose: the state file test drops it by erasing the first
    // entry.
    add_scene(board.scenes, scene_of("red", "0x55,1,2,0,0"));
    add_scene(board.scenes, scene_of("yellow", "0x55,2,2"));
    add_scene(board.scenes, scene_of("green", "0x55,4,1,0,1"));
    // The same bytes as "red" under another name, so a ladder can change the scene shown without
    // changing the frame.
    add_scene(board.scenes, scene_of("red-too", "0x55,1,2,0,0"));
    // A reset under a name of its own. It tells a configured idle scene apart from the default,
    // which reads "reset".
    add_scene(board.scenes, scene_of("all-off", "reset"));
    std::string error;
    EXPECT_TRUE(set_unit_idle(board.scenes, 0x262, "all-off", error)) << error;
    return board;
}

SignalFields fields(std::int32_t unit, const std::string& scene, int priority = kDefaultPriority, std::int64_t ttl = -1)
{
    SignalFields made;
    made.unit = unit;
    made.scene = scene;
    made.priority = priority;
    // A negative ttl stands for a signal without expiry. Zero still counts as a ttl given, so a
    // test can pass 0 and see it refused.
    made.has_ttl = ttl >= 0;
    made.ttl_seconds = ttl;
    return made;
}

// The frame the command line's reader makes of `tail`, as "r ADDR" or "o ADDR a b c d e".
std::string reader_frame(const std::string& tail)
{
    // The recorder is shared by all callers. Without this, front() below would return a call left
    // by an earlier request.
    recorded_device_ops = {};
    std::vector<char> text(tail.begin(), tail.end());
    // carry_out_request takes a plain char pointer with no length, so it gets a writable copy that
    // must carry its own terminator.
    text.push_back('\0');
    carry_out_request(text.data());
    // A request that reaches no device gives "none", which fails the comparison readably, where
    // front() on an empty list would be undefined.
    if (recorded_device_ops.calls.empty()) return "none";
    const RecordedCall& call = recorded_device_ops.calls.front();
    std::ostringstream out;
    // std::hex stays set on the stream, so the bytes added below print in hex too, without a
    // prefix: 0xa comes out as "a".
    out << call.operation << ' ' << std::hex << call.address;
    if (call.operation == 'o') out << ' ' << call.a << ' ' << call.b << ' ' << call.c << ' ' << call.d << ' ' << call.e;
    return out.str();
}

TEST(Scenes, ReadAsTheCommandLineReadsTheirTailAndRefuseWhatSaysSomethingElse)
{
    // Each row sets either the frame or the reason, and the other is null. The accepted rows fix
    // the tolerance: " 0X55 , 0xa ,FF" gives 55 a ff 0 0, so blanks around an argument, either
    // letter case and a missing 0x are fine, and absent trailing bytes are zero.
    const struct {
        const char* text;
        const char* frame;  // what the reader sends for "0x261,TEXT"; nullptr: refused
        const char* why;
    } cases[] = {
        {"reset", "r 261", nullptr},
        {"0x55,1,2,0,0", "o 261 55 1 2 0 0", nullptr},
        {"55,1", "o 261 55 1 0 0 0", nullptr},
        {" 0X55 , 0xa ,FF", "o 261 55 a ff 0 0", nullptr},
        {"0x55", nullptr, "one argument byte"},
        {"1,2,3,4,5,6", nullptr, "more than five"},
        {"0x1ff,1", nullptr, "beyond one byte"},
        {"-1,2", nullptr, "not one hex number"},
        {"0x55,,2", nullptr, "argument 2 is not one hex number"},
        {"0x5g,1", nullptr, "argument 1 is not one hex number"},
        {"0x,1", nullptr, "argument 1"},
        {"", nullptr, "argument 1"},
        {"red-blink", nullptr, "not one hex number"},
        {"RESET", nullptr, "not one hex number"},
    };
    for (const auto& each : cases) {
        Scene scene;
        std::string error;
        const bool read = read_scene("s", each.text, scene, error);
        // This has to be an ASSERT. On a mismatch the code below would use the pointer that is
        // null in this row, as the reason to search for or as the frame to compare.
        ASSERT_EQ(read, each.frame != nullptr) << each.text << ": " << error;
        if (!read) {
            EXPECT_NE(error.find(each.why), std::string::npos) << each.text << ": " << error;
            continue;
        }
        // The tail the board hands out reads as the scene's own text does.
        EXPECT_EQ(reader_frame(scene_tail(0x261, scene)), each.frame) << each.text;
        // The tail for a reset is the bare address, without the word "reset", so only output
        // scenes can be checked by putting their text behind the address.
        if (!scene.reset) {
            EXPECT_EQ(reader_frame(std::string("0x261,") + each.text), each.frame) << each.text;
        }
    }
    Scene long_scene;
    std::string error;
    // Blanks around arguments are accepted above, so the length of 103 characters is the only
    // thing wrong with this text.
    EXPECT_FALSE(read_scene("s", "1,2" + std::string(100, ' '), long_scene, error));
    EXPECT_NE(error.find("longer than a request"), std::string::npos) << error;
}

TEST(Scenes, UnitsTakeThemAsTheReaderDoesAndIdleDefaultsToReset)
{
    SignalBoard board = make_board();
    std::string error;
    // No idle scene was set for 0x261, so it falls back to the built-in reset. 0x262 answers with
    // the name it was given.
    EXPECT_EQ(idle_scene_of(board.scenes, 0x261), "reset");
    EXPECT_EQ(idle_scene_of(board.scenes, 0x262), "all-off");
    EXPECT_FALSE(set_unit_idle(board.scenes, 0x263, "blue", error));
    EXPECT_NE(error.find("no scene named blue"), std::string::npos) << error;
    // 0x26a takes frames but no reset: it needs an idle scene that is an output.
    EXPECT_FALSE(set_unit_idle(board.scenes, 0x26a, "all-off", error));
    EXPECT_NE(error.find("takes no reset"), std::string::npos) << error;
    // The scene "red" itself would suit this unit. The raise fails because the unit's idle scene
    // is still the default reset, which it could not be sent once the signal ends. With "green" as
    // idle scene the same raise passes.
    EXPECT_FALSE(raise_signal(board, "s", fields(0x26a, "red"), kStart, error));
    EXPECT_TRUE(set_unit_idle(board.scenes, 0x26a, "green", error)) << error;
    EXPECT_TRUE(raise_signal(board, "s", fields(0x26a, "red"), kStart, error)) << error;

    // The text is hex with or without 0x, so "261" means 0x261 and not decimal 261. It must be the
    // whole text, without sign or blanks, and fit in 16 bits, which 0x10000 just misses.
    const struct {
        const char* text;
        std::int32_t unit;  // -1: refused
    } addresses[] = {{"0x261", 0x261}, {"261", 0x261}, {"0X28F", 0x28f}, {"", -1},     {"0x", -1},
                     {" 0x261", -1},   {"+261", -1},   {"0x261 ", -1},   {"0x10000", -1}, {"red", -1}};
    for (const auto& each : addresses) {
        // Set again for each row, so that an address left over from the row before cannot pass for
        // a result.
        std::int32_t unit = -1;
        EXPECT_EQ(read_unit_address(each.text, unit, error), each.unit != -1) << each.text;
        if (each.unit != -1) {
            EXPECT_EQ(unit, each.unit) << each.text;
        }
    }
}

// One step of a ladder: "raise NAME UNIT SCENE PRIORITY [TTL]", "clear NAME" or
// "at MS" (the clock, from kStart), then what 0x261 and 0x262 show and which
// units take_changes hands out ("-" for none).
struct LadderStep {
    const char* action;
    const char* shows_261;
    const char* shows_262;
    const char* changed;
};

// Every ladder gets its own board and clock. An ASSERT in here ends only this ladder, and the test
// goes on with the next one, so the messages carry the ladder's name.
void run_ladder(const char* ladder, const std::vector<LadderStep>& steps)
{
    SignalBoard board = make_board();
    std::int64_t now = kStart;
    // Otherwise 0x262, known through its idle scene, would turn up in the changes of the first
    // step.
    take_changes(board);  // the start: every known unit is sent once
    for (const LadderStep& step : steps) {
        std::istringstream words(step.action);
        std::string verb, name, scene, unit_text_;
        int priority = 0;
        std::int64_t ttl = -1;
        words >> verb;
        std::string error;
        if (verb == "raise") {
            words >> name >> unit_text_ >> scene >> priority;
            // A step without a fifth word raises with no expiry. The value must be -1 and not 0,
            // since fields() takes 0 as a ttl given and the board refuses that.
            if (!(words >> ttl)) ttl = -1;
            std::int32_t unit = 0;
            // Dropping the "0x" leaves the bare hex form, which read_unit_address takes as well.
            ASSERT_TRUE(read_unit_address(unit_text_.substr(2), unit, error));
            ASSERT_TRUE(raise_signal(board, name, fields(unit, scene, priority, ttl), now, error)) << error;
        } else if (verb == "clear") {
            words >> name;
            ASSERT_EQ(clear_signal(board, name, error), ClearResult::cleared) << error;
        } else {
            std::int64_t at = 0;
            words >> at;
            // The time is absolute from kStart and not added to the step before. Later raises use
            // it too: after "at 5000" a ttl of 20 seconds ends at 25000.
            now = kStart + at;
            advance_board(board, now);
        }
        // Scene names are compared here and the units handed out below, so a step can show a new
        // scene and still expect no change.
        EXPECT_EQ(shown_on(board, 0x261).scene, step.shows_261) << ladder << ", after " << step.action;
        EXPECT_EQ(shown_on(board, 0x262).scene, step.shows_262) << ladder << ", after " << step.action;
        std::string changed;
        // take_changes also marks what it hands out as sent. Called once per step, it lists just
        // the units that this step changed, in the order the board gives them.
        for (const UnitShown& unit : take_changes(board)) changed += (changed.empty() ? "" : " ") + unit_text(unit.unit);
        EXPECT_EQ(changed.empty() ? "-" : changed, step.changed) << ladder << ", after " << step.action;
    }
}

TEST(SignalLadders, EachUnitShowsItsMostUrgentSignalAndIsSentOnlyChanges)
{
    // A lower signal is kept while a higher one hides it. "green" at 20 changes nothing when
    // raised, but shows as soon as both signals above it are cleared.
    run_ladder("raise, raise higher, clear the top",
               {{"raise a 0x261 yellow 50", "yellow", "all-off", "0x261"},
                {"raise b 0x261 red 80", "red", "all-off", "0x261"},
                {"raise c 0x261 green 20", "red", "all-off", "-"},
                {"clear b", "yellow", "all-off", "0x261"},
                {"clear a", "green", "all-off", "0x261"},
                {"clear c", "reset", "all-off", "0x261"}});
    // The moment of expiry already counts as expired: b, raised for 5 seconds, still shows at 4999
    // and is gone at 5000. Raising a again at 5000 with 20 seconds replaces its old end at 10000
    // by 25000, so nothing happens at 10000.
    run_ladder("expiry by the clock",
               {{"raise a 0x261 yellow 50 10", "yellow", "all-off", "0x261"},
                {"raise b 0x261 red 80 5", "red", "all-off", "0x261"},
                {"at 4999", "red", "all-off", "-"},
                {"at 5000", "yellow", "all-off", "0x261"},
                {"raise a 0x261 yellow 50 20", "yellow", "all-off", "-"},
                {"at 10000", "yellow", "all-off", "-"},
                {"at 25000", "reset", "all-off", "0x261"}});
    // Among equals the latest raise wins. Repeating a signal with the same scene and priority only
    // renews its ttl and keeps its place below b, while a changed scene moves it to the top.
    run_ladder("equal priorities: the later one",
               {{"raise a 0x261 yellow 50", "yellow", "all-off", "0x261"},
                {"raise b 0x261 green 50", "green", "all-off", "0x261"},
                {"raise a 0x261 yellow 50 60", "green", "all-off", "-"},  // a ttl refresh is not a new raise
                {"raise a 0x261 red 50", "red", "all-off", "0x261"},
                {"clear a", "green", "all-off", "0x261"}});
    // A signal name exists once on the board, so raising it for another unit takes it off the
    // first. One step then changes both units: 0x261 falls back to its idle scene while 0x262 gets
    // red.
    run_ladder("two units",
               {{"raise a 0x261 red 90", "red", "all-off", "0x261"},
                {"raise b 0x262 yellow 10", "red", "yellow", "0x262"},
                {"raise a 0x262 red 90", "reset", "red", "0x261 0x262"},  // a signal moved to another unit
                {"clear b", "reset", "red", "-"},
                {"clear a", "reset", "all-off", "0x262"}});
    // Changes are judged by the frame and not by the name. "red" and "red-too" have the same
    // bytes, so neither the raise nor the clear causes a send.
    run_ladder("another signal with the same frame sends nothing",
               {{"raise a 0x261 red 50", "red", "all-off", "0x261"},
                {"raise b 0x261 red-too 80", "red-too", "all-off", "-"},
                {"clear b", "red", "all-off", "-"}});
}

TEST(SignalLadders, AUnitSentNothingYetOrWhoseFrameFailedIsHandedOutAgain)
{
    SignalBoard board = make_board();
    std::string error;
    std::vector<UnitShown> first = take_changes(board);
    // 0x261 is absent: with neither an idle scene set nor a signal, the board has no reason yet to
    // send it anything.
    ASSERT_EQ(first.size(), 1u);  // the unit with an idle scene of its own
    EXPECT_EQ(first[0].tail, "0x262");
    ASSERT_TRUE(raise_signal(board, "a", fields(0x261, "red"), kStart, error));
    ASSERT_EQ(take_changes(board).size(), 1u);
    // The call just before recorded the frame as sent, and nothing has changed since.
    EXPECT_TRUE(take_changes(board).empty());
    // This is what follows a failed frame: the board drops its memory of what the unit was sent,
    // and so hands out the same frame again although the signal did not change.
    forget_sent(board, 0x261);
    std::vector<UnitShown> again = take_changes(board);
    ASSERT_EQ(again.size(), 1u);
    // The tail writes out all five bytes, trailing zeros included, each as hex with its prefix.
    EXPECT_EQ(again[0].tail, "0x261,0x55,0x1,0x2,0x0,0x0");
    EXPECT_EQ(again[0].signal, "a");
}

TEST(Watches, MissedBeatRaisesItsSignalUntilTheNextBeat)
{
    SignalBoard board = make_board();
    std::string error;
    // The first 90 is the period in seconds, the last one the priority. It outranks the signal
    // "other" at 50, so the unit shows the watch as soon as it misses.
    ASSERT_TRUE(set_watches(board, {{"backup", 0x261, 90, "red", 90}}, kStart, error)) << error;
    ASSERT_TRUE(raise_signal(board, "other", fields(0x261, "yellow", 50), kStart, error));

    // The first period counts from the start; beats on time keep it quiet.
    EXPECT_EQ(next_deadline(board), kStart + 90000);
    advance_board(board, kStart + 89999);
    EXPECT_EQ(find_signal(board, "watch:backup"), nullptr);
    // A beat restarts the period from its own time: 60000 plus 90000 moves the deadline to 150000.
    // The next two calls test one millisecond before it and the deadline itself.
    ASSERT_TRUE(beat_watch(board, "backup", kStart + 60000, error));
    advance_board(board, kStart + 149999);
    EXPECT_EQ(find_signal(board, "watch:backup"), nullptr);

    // Missed: raised once, however long the silence lasts.
    advance_board(board, kStart + 150000);
    ASSERT_NE(find_signal(board, "watch:backup"), nullptr);
    EXPECT_EQ(shown_on(board, 0x261).signal, "watch:backup");
    EXPECT_EQ(shown_on(board, 0x261).scene, "red");
    // Several more periods have passed in silence by now, but it is still the same miss, so the
    // count stays at one.
    advance_board(board, kStart + 900000);
    EXPECT_EQ(board.watches[0].misses, 1u);
    EXPECT_NE(signal_metrics_text(board).find("pelvan_watch_misses_total{watch=\"backup\"} 1\n"), std::string::npos);
    // Names starting with "watch:" belong to the watches. A client can neither clear nor replace
    // such a signal, and the answer is refused rather than not found.
    EXPECT_EQ(clear_signal(board, "watch:backup", error), ClearResult::refused);
    EXPECT_FALSE(raise_signal(board, "watch:backup", fields(0x261, "green"), kStart, error));

    // Recovery: the next beat clears it and starts a new period.
    ASSERT_TRUE(beat_watch(board, "backup", kStart + 1000000, error));
    EXPECT_EQ(find_signal(board, "watch:backup"), nullptr);
    EXPECT_EQ(shown_on(board, 0x261).signal, "other");
    EXPECT_EQ(next_deadline(board), kStart + 1090000);
    EXPECT_FALSE(beat_watch(board, "nobody", kStart, error));
    EXPECT_NE(error.find("no watch named nobody"), std::string::npos);

    // A watch taken out of the configuration takes its signal with it.
    advance_board(board, kStart + 1090000);
    ASSERT_NE(find_signal(board, "watch:backup"), nullptr);
    ASSERT_TRUE(set_watches(board, {}, kStart + 1100000, error));
    EXPECT_EQ(find_signal(board, "watch:backup"), nullptr);
}

TEST(Watches, BadWatchesAreRefusedWhole)
{
    SignalBoard board = make_board();
    std::string error;
    const struct {
        WatchFields fields;
        const char* why;
    } cases[] = {{{"a", 0x261, 0, "red", 50}, "every is 1 to"},
                 {{"a", 0x261, 90, "blue", 50}, "no scene named blue"},
                 {{"a", 0x270, 90, "red", 50}, "takes no frames"},
                 {{"a", 0x261, 90, "red", 101}, "priority"},
                 {{"a/b", 0x261, 90, "red", 50}, "watch name"},
                 {{"", 0x261, 90, "red", 50}, "watch name"}};
    for (const auto& each : cases) {
        // The valid watch comes first in the list. If watches were added one by one as they were
        // checked, it would remain on the board after the refusal.
        EXPECT_FALSE(set_watches(board, {{"good", 0x261, 90, "red", 50}, each.fields}, kStart, error));
        EXPECT_NE(error.find(each.why), std::string::npos) << error;
        EXPECT_TRUE(board.watches.empty());
    }
    // A repeated watch name is refused even for another unit, since the name alone makes the
    // signal's name and picks the watch for a beat.
    EXPECT_FALSE(set_watches(board, {{"a", 0x261, 9, "red", 50}, {"a", 0x262, 9, "red", 50}}, kStart, error));
    EXPECT_NE(error.find("set twice"), std::string::npos) << error;
}

// Each test's own state directory, removed after it.
class StateFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/pelvan-state-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        store.directory = pattern;
        path = store.directory + "/" + kStateFileName;
    }
    void TearDown() override
    {
        // The directory goes with all its contents, since tests leave state files, half-written
        // ones and ones kept aside in it.
        const int status = std::system(("rm -rf '" + store.directory + "'").c_str());
        EXPECT_EQ(status, 0);
    }

    void put_file(const std::string& name, const std::string& text)
    {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before the next call reads it. Binary mode keeps the bytes as given.
        std::ofstream(store.directory + "/" + name, std::ios::binary) << text;
    }
    std::string file(const std::string& name)
    {
        // A file that is missing reads as empty text, just like an empty one. Use exists() where
        // the difference matters.
        std::ifstream in(store.directory + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool exists(const std::string& name) { return access((store.directory + "/" + name).c_str(), F_OK) == 0; }

    // A board after a restart at `now`: scenes, the watch, then the state.
    SignalBoard restart(std::int64_t now, StateLoad& load)
    {
        // Scenes and watches must be in place before the state is loaded, because a stored signal
        // whose scene is not configured is dropped. The watch has a period of 90 seconds here,
        // whatever the period on the board that was saved.
        SignalBoard board = make_board();
        std::string error;
        EXPECT_TRUE(set_watches(board, {{"backup", 0x262, 90, "red", 90}}, now, error));
        load = load_state(store, board, now);
        return board;
    }

    // One store serves the whole test, so its counters run on across the restarts while the boards
    // are made anew.
    StateStore store;
    std::string path;
};

TEST_F(StateFileTest, SignalsAndBeatsComeBackWithTheirOrderAndWallClockExpiry)
{
    SignalBoard board = make_board();
    std::string error;
    // With a period of 5 seconds and a beat at 1000, the watch misses at 6000. That is before a's
    // expiry at 10000, so both signals are in the file.
    ASSERT_TRUE(set_watches(board, {{"backup", 0x262, 5, "red", 90}}, kStart, error));
    ASSERT_TRUE(raise_signal(board, "b", fields(0x261, "green", 50), kStart, error));
    ASSERT_TRUE(raise_signal(board, "a", fields(0x261, "yellow", 50, 10), kStart, error));  // later: on top
    ASSERT_TRUE(raise_signal(board, "long", fields(0x262, "green", 10, 3600), kStart, error));
    ASSERT_TRUE(beat_watch(board, "backup", kStart + 1000, error));
    advance_board(board, kStart + 6000);  // the watch misses
    ASSERT_TRUE(write_state(store, board, kStart + 6000, error)) << error;
    EXPECT_EQ(store.writes, 1u);
    // The state is written under this second name first, and a write that succeeds leaves no such
    // file behind.
    EXPECT_FALSE(exists(std::string(kStateFileName) + ".new"));

    StateLoad load;
    SignalBoard back = restart(kStart + 9000, load);
    EXPECT_TRUE(load.found && load.valid) << load.problem;
    // They are b, a, long and the signal of the missed watch.
    EXPECT_EQ(load.restored, 4u);
    EXPECT_EQ(shown_on(back, 0x261).signal, "a");  // the tie still goes to the later one
    EXPECT_EQ(shown_on(back, 0x262).signal, "watch:backup");
    EXPECT_TRUE(back.watches[0].missed);
    EXPECT_EQ(back.watches[0].last_beat_ms, kStart + 1000);
    ASSERT_NE(find_signal(back, "a"), nullptr);
    // The stored expiry is a wall-clock time, so a restart does not extend it: 10 seconds from the
    // raise, not from the load at 9000.
    EXPECT_EQ(find_signal(back, "a")->expires_ms, kStart + 10000);
    // A restart after a's expiry by the wall clock: it stays gone.
    SignalBoard later = restart(kStart + 10000, load);
    EXPECT_EQ(load.restored, 3u);
    EXPECT_EQ(load.expired, 1u);
    EXPECT_EQ(shown_on(later, 0x261).signal, "b");
    // The first period after a start counts from the start, not from the last beat.
    ASSERT_TRUE(beat_watch(later, "backup", kStart + 10000, error));
    ASSERT_TRUE(write_state(store, later, kStart + 10000, error));
    SignalBoard fresh = restart(kStart + 20000, load);
    EXPECT_FALSE(fresh.watches[0].missed);
    EXPECT_EQ(fresh.watches[0].last_beat_ms, kStart + 10000);
    // The start at 20000 plus 90 seconds gives 110000. Counted from the restored beat at 10000 it
    // would be 100000, and a long stop would raise the signal before the client had a chance to
    // beat.
    EXPECT_EQ(next_deadline(fresh), kStart + 110000);
    advance_board(fresh, kStart + 109999);
    EXPECT_FALSE(fresh.watches[0].missed);
    advance_board(fresh, kStart + 110000);
    EXPECT_TRUE(fresh.watches[0].missed);
}

TEST_F(StateFileTest, AStateThatIsNotValidIsKeptAsideAndTheServiceStartsEmpty)
{
    // In turn: an empty file, one cut off, JSON that is no object, a foreign format, a signal
    // without its scene and a beat whose watch is a number. The last two show that one bad entry
    // makes the whole file invalid.
    const char* bad[] = {
        "",
        "{\"format\":\"pelvan-serve signals 1\",\"written\":1,\"signals\":[{\"name\":\"a\",",  // torn
        "[]",
        "{\"format\":\"something else\",\"signals\":[],\"beats\":[]}",
        "{\"format\":\"pelvan-serve signals 1\",\"signals\":[{\"name\":\"a\",\"unit\":\"0x261\"}],\"beats\":[]}",
        "{\"format\":\"pelvan-serve signals 1\",\"signals\":[],\"beats\":[{\"watch\":7,\"at\":1}]}",
    };
    for (const char* text : bad) {
        put_file(kStateFileName, text);
        StateLoad load;
        // The name a bad file is kept under ends in the time of the load. The texts all differ in
        // length, so each gets its own time and name: "[]" is loaded at kStart + 2.
        const std::int64_t now = kStart + static_cast<std::int64_t>(std::strlen(text));
        SignalBoard board = restart(now, load);
        EXPECT_TRUE(load.found);
        EXPECT_FALSE(load.valid) << text;
        EXPECT_NE(load.problem.find("is not a valid state"), std::string::npos) << load.problem;
        // The bad file is moved and not copied: its old name is free for the next write, and its
        // bytes stay as they were.
        EXPECT_TRUE(board.signals.empty());
        EXPECT_FALSE(exists(kStateFileName));
        EXPECT_EQ(load.kept_as, path + ".invalid-" + std::to_string(now));
        EXPECT_EQ(file(std::string(kStateFileName) + ".invalid-" + std::to_string(now)), text);
    }
}

TEST_F(StateFileTest, ANewFileLeftByACrashIsNotReadAndAFailedWriteLeavesTheOldState)
{
    SignalBoard board = make_board();
    std::string error;
    ASSERT_TRUE(raise_signal(board, "a", fields(0x261, "red"), kStart, error));
    ASSERT_TRUE(write_state(store, board, kStart, error)) << error;
    const std::string written = file(kStateFileName);
    // The torn text lies beside the good state under the name a write uses first. The load must
    // read the state file alone, so signal a comes back.
    put_file(std::string(kStateFileName) + ".new", "{\"format\":\"pelvan-serve sig");  // a crash mid-write

    StateLoad load;
    SignalBoard back = restart(kStart + 1, load);
    EXPECT_TRUE(load.valid) << load.problem;
    EXPECT_EQ(shown_on(back, 0x261).signal, "a");

    // A signal whose scene left the configuration is passed over, not the file.
    SignalBoard changed = make_board();
    // Signal a uses this scene. It ends up in the dropped list with the reason, while the load as
    // a whole stays valid.
    changed.scenes.scenes.erase(changed.scenes.scenes.begin());  // "red"
    ASSERT_TRUE(set_watches(changed, {}, kStart, error));
    load = load_state(store, changed, kStart + 1);
    EXPECT_TRUE(load.valid);
    ASSERT_EQ(load.dropped.size(), 1u);
    EXPECT_NE(load.dropped[0].find("no scene named red"), std::string::npos) << load.dropped[0];

    // The directory does not exist, so the write fails when it creates its file. The store is
    // separate, so its failure count starts at zero.
    StateStore gone{store.directory + "/no-such-folder"};
    EXPECT_FALSE(write_state(gone, board, kStart, error));
    EXPECT_NE(error.find("cannot create"), std::string::npos) << error;
    EXPECT_EQ(gone.write_failures, 1u);
    EXPECT_NE(state_metrics_text(gone).find("pelvan_state_write_failures_total 1\n"), std::string::npos);
    // Neither the loads nor the failed write changed a byte of the state.
    EXPECT_EQ(file(kStateFileName), written);
}

const char kFiring[] = R"({"version":"4","status":"firing","receiver":"light","groupKey":"{}:{}",
  "alerts":[{"status":"firing","labels":{"alertname":"DiskFull","severity":"critical"},
             "annotations":{"summary":"disk"},"startsAt":"2025-01-01T00:00:00Z","fingerprint":"a1b2c3d4e5f60718"},
            {"status":"firing","labels":{"alertname":"Slow","severity":"warning"},"fingerprint":"0000000000000002"},
            {"status":"firing","labels":{"alertname":"Info","severity":"info"},"fingerprint":"0000000000000003"}]})";

// Order decides, as the first match wins. The alert "Slow" also has the severity "warning" and
// would fit the third route, but the second comes first. The "info" alert fits none.
std::vector<AlertRoute> routes()
{
    return {{{{"severity", "critical"}}, 0x261, "red", 90},
            {{{"alertname", "Slow"}}, 0x262, "yellow", 40},
            {{{"severity", "warning"}}, 0x261, "green", 10}};
}

TEST(AlertmanagerWebhook, FiringRaisesThroughTheFirstMatchingRouteAndResolvedClears)
{
    SignalBoard board = make_board();
    std::vector<Alert> alerts;
    std::string error;
    // The size of the array includes the terminator, which is not part of the body.
    ASSERT_TRUE(read_alertmanager_webhook(kFiring, sizeof kFiring - 1, alerts, error)) << error;
    ASSERT_EQ(alerts.size(), 3u);
    EXPECT_TRUE(alerts[0].firing);
    EXPECT_EQ(alerts[0].fingerprint, "a1b2c3d4e5f60718");
    AlertsApplied applied = apply_alerts(board, routes(), alerts, kStart);
    EXPECT_EQ(applied.raised, 2u);
    EXPECT_EQ(applied.ignored, 1u);
    // The signal is named after the alert's fingerprint, which stays the same between firing and
    // resolved. That is how the later message finds it.
    EXPECT_EQ(shown_on(board, 0x261).signal, "alert:a1b2c3d4e5f60718");
    EXPECT_EQ(shown_on(board, 0x262).scene, "yellow");  // "Slow" took the second route, not the third
    EXPECT_EQ(find_signal(board, "alert:0000000000000002")->priority, 40);

    // The first alert carries fewer labels than when it fired and is still cleared, by its
    // fingerprint. The second was never raised, so resolving it counts as ignored.
    const std::string resolved =
        R"({"version":"4","status":"resolved","alerts":[
            {"status":"resolved","labels":{"severity":"critical"},"fingerprint":"a1b2c3d4e5f60718"},
            {"status":"resolved","labels":{"severity":"info"},"fingerprint":"0000000000000003"}]})";
    ASSERT_TRUE(read_alertmanager_webhook(resolved.data(), resolved.size(), alerts, error)) << error;
    applied = apply_alerts(board, routes(), alerts, kStart + 1000);
    EXPECT_EQ(applied.resolved, 1u);
    EXPECT_EQ(applied.ignored, 1u);
    EXPECT_EQ(shown_on(board, 0x261).scene, "reset");
    EXPECT_EQ(shown_on(board, 0x262).scene, "yellow");
    const std::string metrics = signal_metrics_text(board);
    EXPECT_NE(metrics.find("pelvan_alerts_total{outcome=\"raised\"} 2\n"), std::string::npos) << metrics;
    // The metrics add up over both messages, one ignored alert from each, whereas the applied
    // counts cover a single call.
    EXPECT_NE(metrics.find("pelvan_alerts_total{outcome=\"ignored\"} 2\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("pelvan_signals_active{unit=\"0x262\"} 1\n"), std::string::npos) << metrics;

    // The board's limit refuses an alert, with the reason.
    board.limit = 1;
    ASSERT_TRUE(read_alertmanager_webhook(kFiring, sizeof kFiring - 1, alerts, error));
    applied = apply_alerts(board, routes(), alerts, kStart + 2000);
    EXPECT_EQ(applied.refused, 1u);
    EXPECT_NE(applied.first_refusal.find("limit"), std::string::npos) << applied.first_refusal;
}

TEST(AlertmanagerWebhook, BodiesThatAreNotVersion4AlertsAreRefusedWhole)
{
    const struct {
        const char* body;
        const char* why;
    } cases[] = {
        {"not json", "no JSON object"},
        {R"({"version":"4","alerts":[)", "no JSON object"},
        {R"(["version","4"])", "no JSON object"},
        {R"({"version":"3","alerts":[]})", "version"},
        {R"({"version":4,"alerts":[]})", "version"},
        {R"({"version":"4"})", "no list of alerts"},
        {R"({"version":"4","alerts":[{"status":"firing","labels":{}}]})", "alert 1 has no fingerprint"},
        {R"({"version":"4","alerts":[{"status":"firing","labels":{},"fingerprint":"1"},
            {"status":"pending","labels":{},"fingerprint":"2"}]})", "alert 2: its status"},
        {R"({"version":"4","alerts":[{"status":"firing","labels":{"a":1},"fingerprint":"1"}]})", "label a"},
        {R"({"version":"4","alerts":[7]})", "alert 1: its status"},
    };
    for (const auto& each : cases) {
        // One alert is put in beforehand. A refusal must leave the list alone, also where the
        // first alert of the body is good and the second is not.
        std::vector<Alert> alerts{{"kept", true, {}}};
        std::string error;
        EXPECT_FALSE(read_alertmanager_webhook(each.body, std::strlen(each.body), alerts, error)) << each.body;
        EXPECT_NE(error.find(each.why), std::string::npos) << each.body << ": " << error;
        EXPECT_EQ(alerts.size(), 1u);
    }
}

TEST(BadInput, RefusedWithTheReasonAndNothingHalfMade)
{
    SignalBoard board = make_board();
    std::string error;
    ASSERT_TRUE(raise_signal(board, "kept", fields(0x261, "yellow", 50, 60), kStart, error));
    // Taken before the refusals, to show that a refused raise changes neither the signal nor the
    // revision.
    const std::vector<Signal> before = board.signals;
    const std::uint64_t revision = board.revision;
    // The bounds are tried from just outside: -1 and 101 for the priority, 0 and 2592001 for the
    // ttl. INT64_MAX / 1000 seconds still fits as milliseconds but would overflow once kStart is
    // added, so the range has to be checked before the sum.
    const struct {
        std::string name;
        SignalFields fields;
        const char* why;
    } cases[] = {
        {"x", fields(0x261, "blue"), "no scene named blue"},
        {"x", fields(0x270, "red"), "takes no frames"},
        {"x", fields(0x26a, "red"), "takes no reset"},  // its idle scene is a reset it cannot take
        {"x", fields(0x261, "red", -1), "priority is 0 to 100"},
        {"x", fields(0x261, "red", 101), "priority is 0 to 100"},
        {"x", fields(0x261, "red", 50, 0), "ttl is 1 to 2592000"},
        {"x", fields(0x261, "red", 50, 2592001), "ttl is 1 to 2592000"},
        {"x", fields(0x261, "red", 50, INT64_MAX / 1000), "ttl is 1 to 2592000"},
        {std::string(65, 'n'), fields(0x261, "red"), "1 to 64 bytes"},
        {"", fields(0x261, "red"), "1 to 64 bytes"},
        {"a/b", fields(0x261, "red"), "'/'"},
        {"a b", fields(0x261, "red"), "without blanks"},
        {"a\x01", fields(0x261, "red"), "printable"},
        {"a+", fields(0x261, "red"), "'+'"},
        {"watch:x", fields(0x261, "red"), "belong to the watches"},
        {"kept", fields(0x261, "blue", 90, 5), "no scene named blue"},  // an update refused keeps the signal
    };
    for (const auto& each : cases) {
        EXPECT_FALSE(raise_signal(board, each.name, each.fields, kStart, error)) << each.name;
        EXPECT_NE(error.find(each.why), std::string::npos) << each.name << ": " << error;
        EXPECT_EQ(board.signals.size(), before.size());
        EXPECT_EQ(board.signals[0].scene, "yellow");
        EXPECT_EQ(board.signals[0].expires_ms, before[0].expires_ms);
        EXPECT_EQ(board.revision, revision);
    }
    // 64 bytes is the longest name taken, one less than the refused row. The board now holds two
    // signals, which the limit below relies on.
    EXPECT_TRUE(raise_signal(board, std::string(64, 'n'), fields(0x261, "red"), kStart, error)) << error;
    EXPECT_EQ(clear_signal(board, "nobody", error), ClearResult::not_found);

    // The limit counts clients' and alerts' signals, not the watches'; an
    // update at the limit is no new signal.
    board.limit = 2;
    EXPECT_FALSE(raise_signal(board, "third", fields(0x261, "red"), kStart, error));
    EXPECT_NE(error.find("holds 2 signals, its limit"), std::string::npos) << error;
    EXPECT_EQ(board.signals.size(), 2u);
    // This update also drops the ttl the signal had, since no ttl is given.
    EXPECT_TRUE(raise_signal(board, "kept", fields(0x261, "red", 70), kStart, error)) << error;
    ASSERT_TRUE(set_watches(board, {{"w", 0x261, 1, "red", 50}}, kStart, error));
    // The watch misses after its one second and raises its signal although the board is at its
    // limit.
    advance_board(board, kStart + 1000);
    EXPECT_NE(find_signal(board, "watch:w"), nullptr);
    // Expired signals make room.
    ASSERT_EQ(clear_signal(board, "kept", error), ClearResult::cleared);
    ASSERT_TRUE(raise_signal(board, "short", fields(0x261, "red", 50, 1), kStart, error));
    // "short" ends at exactly this time, and no advance_board call comes between. The raise itself
    // must leave expired signals out of its count, or the limit of two would refuse it.
    EXPECT_TRUE(raise_signal(board, "third", fields(0x261, "red"), kStart + 1000, error)) << error;
}

TEST(BadInput, SignalBodiesAreReadStrictly)
{
    SignalFields read;
    std::string error;
    const std::string good = R"({"unit":"0x261","scene":"red-blink","priority":80,"ttl":300})";
    // Reading checks the form and not the meaning. No scene "red-blink" exists in these tests, and
    // only a raise on a board would notice.
    ASSERT_TRUE(read_signal_body(good.data(), good.size(), read, error)) << error;
    EXPECT_EQ(read.unit, 0x261);
    EXPECT_EQ(read.scene, "red-blink");
    EXPECT_EQ(read.priority, 80);
    EXPECT_TRUE(read.has_ttl);
    EXPECT_EQ(read.ttl_seconds, 300);
    // A null ttl means none, and a missing priority takes the default. The same variable is reused
    // on purpose: the ttl and the priority of the body before must not survive.
    const std::string plain = R"({"unit":"262","scene":"s","ttl":null})";
    ASSERT_TRUE(read_signal_body(plain.data(), plain.size(), read, error)) << error;
    EXPECT_EQ(read.priority, kDefaultPriority);
    EXPECT_FALSE(read.has_ttl);

    // Types are not converted. 609 is 0x261 as a number but the unit must be text, and 1e3 is
    // refused although its value is whole. 18446744073709551615 is above the signed 64-bit range
    // and must not wrap into a valid priority. An unknown member is refused rather than passed
    // over.
    const struct {
        const char* body;
        const char* why;
    } cases[] = {
        {"", "no JSON object"},
        {"{\"unit\":\"0x261\",", "no JSON object"},
        {R"({"scene":"s"})", "\"unit\""},
        {R"({"unit":609,"scene":"s"})", "\"unit\""},
        {R"({"unit":"0x261 ","scene":"s"})", "\"unit\""},
        {R"({"unit":"0x261"})", "\"scene\""},
        {R"({"unit":"0x261","scene":"s","priority":"80"})", "\"priority\""},
        {R"({"unit":"0x261","scene":"s","priority":80.5})", "\"priority\""},
        {R"({"unit":"0x261","scene":"s","priority":18446744073709551615})", "\"priority\""},
        {R"({"unit":"0x261","scene":"s","ttl":"300"})", "\"ttl\""},
        {R"({"unit":"0x261","scene":"s","ttl":1e3})", "\"ttl\""},
        {R"({"unit":"0x261","scene":"s","colour":"red"})", "unknown member \"colour\""},
    };
    for (const auto& each : cases) {
        // The marker shows that a refused body leaves the caller's fields untouched, even where
        // some members had already read well.
        SignalFields kept;
        kept.scene = "kept";
        EXPECT_FALSE(read_signal_body(each.body, std::strlen(each.body), kept, error)) << each.body;
        EXPECT_NE(error.find(each.why), std::string::npos) << each.body << ": " << error;
        EXPECT_EQ(kept.scene, "kept");
    }
}

TEST(SignalListings, SayWhatIsActiveAndWhatEachUnitShows)
{
    SignalBoard board = make_board();
    std::string error;
    ASSERT_TRUE(raise_signal(board, "q\"uote", fields(0x261, "red", 80, 90), kStart, error));
    // 89.5 seconds are left here and 90 are reported, so the remaining time is rounded up. The
    // comparison is of exact text, so the order of the members counts, as does the escaped quote
    // in the name.
    EXPECT_EQ(signals_json(board, kStart + 500),
              R"({"signals":[{"expires":"2023-11-14T22:14:50Z","expires_in":90,"name":"q\"uote","priority":80,)"
              R"("scene":"red","unit":"0x261"}]})");
    // 0x262 is listed for its idle scene alone, and a null signal says that nothing is active on
    // it.
    EXPECT_EQ(units_shown_json(board), R"([{"scene":"red","signal":"q\"uote","unit":"0x261"},)"
                                       R"({"scene":"all-off","signal":null,"unit":"0x262"}])");
    ASSERT_TRUE(set_watches(board, {{"w", 0x262, 60, "red", 50}}, kStart, error));
    // No beat has come yet, so last_beat is null, while the deadline already stands 60 seconds
    // after kStart.
    EXPECT_EQ(watches_json(board), R"({"watches":[{"deadline":"2023-11-14T22:14:20Z","every":60,"last_beat":null,)"
                                   R"("missed":false,"misses":0,"name":"w","unit":"0x262"}]})");
}

}  // namespace
