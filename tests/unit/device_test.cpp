// The device algorithm over a scripted HID platform: which interfaces are
// opened and closed in which order, which unit is taken, what is written.
#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "device/device_ops.h"
#include "device/device_slots.h"
#include "device/output_report.h"
#include "device/find_device.h"
#include "device/unit_address.h"
#include "device/unit_walk.h"
#include "fakes/scripted_hid.h"

namespace {

using Log = std::vector<std::string>;

// The lookup goes by text inside the path, so these strings carry the ids themselves and no real
// node is needed.
const char kUnit261[] = "/dev/hidraw0#vid_10f7&pid_0261";
const char kOtherVendor[] = "/dev/hidraw1#vid_845e&pid_0261";
// The log shows a frame as hex bytes. Both frames are nine bytes long and differ in the fourth,
// and the five arguments of pelvan_output fill the last five.
const char kResetFrame[] = "00 55 AA 47 00 00 00 00 00";
const char kOutputFrame[] = "00 55 AA 45 55 01 02 00 00";

// The scripted platform and the slot table are global, so a handle or open slot left by one test
// would change the log of the next. reset_scripted_hid clears both, which is why some tests also
// call it halfway through.
class Device : public testing::Test {
protected:
    void SetUp() override { reset_scripted_hid(); }
    // Checked after each test of the fixture, so a lookup that keeps a path buffer on any tested
    // route fails here.
    void TearDown() override { EXPECT_EQ(scripted_hid.live_path_buffers, 0); }

    void present(std::vector<ScriptedInterface> interfaces) { scripted_hid.interfaces = std::move(interfaces); }
    // A reference into the live table, so each call shows the slot as the last command left it.
    // The index is not checked.
    const DeviceSlot& slot(unsigned index) { return device_slot_table.slots[index]; }
    Log& log() { return scripted_hid.log; }
};

TEST_F(Device, ResetAndOutputWriteTheirFramesToTheUnit)
{
    present({{kUnit261}});
    EXPECT_EQ(pelvan_reset(0x261), 1);
    EXPECT_EQ(pelvan_output(0x261, 0x55, 1, 2, 0, 0), 1);
    // Each command starts with the pause, but only the first looks the unit up. The second finds
    // slot 0x61 open and writes straight to handle 1.
    EXPECT_EQ(log(), (Log{"pause 20", "set", "open /dev/hidraw0#vid_10f7&pid_0261 = 1", "destroy set",
                          std::string("write 1 ") + kResetFrame, "pause 20", std::string("write 1 ") + kOutputFrame}));
    EXPECT_EQ(slot(0x61).open_state, 1u);
    EXPECT_EQ(slot(0x61).device_handle, 1);
    EXPECT_EQ(output_report_length, 9);
}

TEST_F(Device, ArgumentsReachTheFrameAsTheirLowBytes)
{
    present({{kUnit261}});
    // Only the low eight bits of each argument survive: 0x155 gives 55, -1 gives FF, 0x100 gives
    // 00, 0x7F stays 7F and -256 gives 00.
    pelvan_output(0x261, 0x155, -1, 0x100, 0x7F, -256);
    EXPECT_EQ(log().back(), "write 1 00 55 AA 45 55 FF 00 7F 00");
}

TEST_F(Device, EveryInterfaceAheadOfTheUnitIsOpenedAndClosedAgain)
{
    // An interface is opened before its path is judged, so those ahead of the unit show up in the
    // log too. Handles count successful opens only: the other vendor gets 1, the failed open none,
    // the next 2 and the unit 3. The search stops there, so hidraw4 is never opened although it
    // matches as well.
    present({{kOtherVendor}, {"/dev/hidraw2#vid_10f7&pid_0262", false}, {"/dev/hidraw3#vid_10f7&pid_0262"},
             {kUnit261}, {"/dev/hidraw4#vid_10f7&pid_0261"}});
    EXPECT_EQ(find_device(0x261), 1u);
    EXPECT_EQ(log(), (Log{"set", "open /dev/hidraw1#vid_845e&pid_0261 = 1", "close 1",
                          "open /dev/hidraw2#vid_10f7&pid_0262 failed", "open /dev/hidraw3#vid_10f7&pid_0262 = 2",
                          "close 2", "open /dev/hidraw0#vid_10f7&pid_0261 = 3", "destroy set"}));
    EXPECT_EQ(slot(0x61).device_handle, 3);
    EXPECT_EQ(scripted_hid.open_handles, 1);
}

TEST_F(Device, AMatchingInterfaceThatDoesNotOpenIsPassedOver)
{
    present({{"/dev/hidraw0#vid_10f7&pid_0261", false}, {"/dev/hidraw5#vid_10f7&pid_0261"}});
    EXPECT_EQ(find_device(0x261), 1u);
    // Entry 0 is the set and entry 1 the failed open, so the second interface is at index 2. It
    // gets handle 1, as the failure used up no number.
    EXPECT_EQ(log()[2], "open /dev/hidraw5#vid_10f7&pid_0261 = 1");
}

struct PathCase {
    const char* path;
    std::int32_t address;
    bool matches;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// PathCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const PathCase& row, std::ostream* out) { *out << row.path << " for " << std::hex << row.address; }

class PathMatch : public Device, public testing::WithParamInterface<PathCase> {};

TEST_P(PathMatch, NeedsBothTextsInLowerCaseAnywhereInThePath)
{
    present({{GetParam().path}});
    EXPECT_EQ(find_device(GetParam().address), GetParam().matches ? 1u : 0u);
    // On a mismatch the interface was opened and closed again, and the slot must not keep the dead
    // handle: it goes back to 0.
    EXPECT_EQ(slot(slot_of(GetParam().address)).device_handle, GetParam().matches ? 1 : 0);
    EXPECT_EQ(scripted_hid.open_handles, GetParam().matches ? 1 : 0);
}

// The pattern takes only the low byte of the address, in lower-case hex: 0x361 looks for pid_0261
// and -1 for pid_02ff. The case with a colon guards the step from 9 to a, since the colon is the
// character that follows 9 in ASCII. The upper-case path fails because the comparison heeds case.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathMatch,
    testing::Values(PathCase{"\\\\?\\hid#vid_10f7&pid_0261#0&0000&0&0#{4d1e55b2-f16f-11cf-88cb-001111000030}", 0x261, true},
                    PathCase{"\\\\?\\HID#VID_10F7&PID_0261#0", 0x261, false},
                    PathCase{"pid_0261 then vid_10f7", 0x261, true},
                    PathCase{"vid_10f8&pid_0261", 0x261, false},
                    PathCase{"vid_10f7&pid_0262", 0x261, false},
                    PathCase{"vid_10f7&pid_0261", 0x361, true},
                    PathCase{"vid_10f7&pid_028f", 0x28F, true},
                    PathCase{"vid_10f7&pid_026a", 0x26A, true},
                    PathCase{"vid_10f7&pid_028:", 0x28A, false},
                    PathCase{"vid_10f7&pid_02ff", -1, true}));

TEST_F(Device, NoInterfaceAtAllLeavesAStaleHandleInItsSlot)
{
    // The slot starts closed but with handle 7 in it. A stale handle is closed on the way to
    // opening a listed interface, so an empty listing leaves it alone, and so does a set that
    // cannot be had.
    device_slot_table.slots[0x61] = {0, 7};
    EXPECT_EQ(find_device(0x261), 0u);
    EXPECT_EQ(log(), (Log{"set", "destroy set"}));
    EXPECT_EQ(slot(0x61).device_handle, 7);

    scripted_hid.set_available = false;
    EXPECT_EQ(find_device(0x261), 0u);
    EXPECT_EQ(slot(0x61).device_handle, 7);
}

TEST_F(Device, AStaleHandleIsClosedAtTheFirstListedInterface)
{
    device_slot_table.slots[0x61] = {0, 40};
    // New handles start above the stale 40, so the log tells them apart. 40 is closed before the
    // first open even though that interface is another vendor's; it gets 41, which is closed in
    // turn, and the unit gets 42.
    scripted_hid.next_handle = 41;
    present({{kOtherVendor}, {kUnit261}});
    EXPECT_EQ(find_device(0x261), 1u);
    EXPECT_EQ(log(), (Log{"set", "close 40", "open /dev/hidraw1#vid_845e&pid_0261 = 41", "close 41",
                          "open /dev/hidraw0#vid_10f7&pid_0261 = 42", "destroy set"}));
}

TEST_F(Device, UnreadablePathsAndAListingErrorEndOrSkipTheSearch)
{
    // The second field says whether the open succeeds, the third whether the path can be read. An
    // unreadable path is skipped before any open, so the entry right after the set is already
    // hidraw9.
    present({{kUnit261, true, false}, {"/dev/hidraw9#vid_10f7&pid_0261"}, {"/dev/hidraw8#vid_10f7&pid_0261"}});
    EXPECT_EQ(find_device(0x261), 1u);
    EXPECT_EQ(log()[1], "open /dev/hidraw9#vid_10f7&pid_0261 = 1");

    reset_scripted_hid();
    present({{kOtherVendor}, {kUnit261}});
    // The listing breaks off before the unit is reached. The lookup then reports nothing found and
    // leaves no handle in the slot.
    scripted_hid.listing_fails_at = 1;
    EXPECT_EQ(find_device(0x261), 0u);
    EXPECT_EQ(slot(0x61).device_handle, 0);
}

TEST_F(Device, AnAddressOutsideTheRangesOpensItsSlotButGetsNoFrame)
{
    present({{kUnit261}});
    // 0x361 shares slot 0x61 and its product pattern with 0x261 but lies outside the frame ranges.
    // pelvan_output still answers 1 here, while pelvan_reset below answers 0 for -0x9F, whose low
    // byte is 0x61 as well.
    EXPECT_EQ(pelvan_output(0x361, 1, 2, 3, 4, 5), 1);
    EXPECT_EQ(slot(0x61).open_state, 1u);
    reset_scripted_hid();
    present({{kUnit261}});
    EXPECT_EQ(pelvan_reset(-0x9F), 0);
    EXPECT_EQ(slot(0x61).open_state, 1u);
    EXPECT_EQ(log(), (Log{"pause 20", "set", "open /dev/hidraw0#vid_10f7&pid_0261 = 1", "destroy set"}));
    // The open slot then serves the unit's own address with no lookup.
    EXPECT_EQ(pelvan_reset(0x261), 1);
    // Four entries from the lookup above, then one pause and one write.
    EXPECT_EQ(log().size(), 6u);
}

TEST_F(Device, OnlyTheFrameRangesGetFrames)
{
    // The first and last address of each range, 0x261 to 0x26F and 0x281 to 0x28F, with the
    // neighbours just outside.
    for (std::int32_t address : {0x260, 0x270, 0x280, 0x290, 0x261, 0x26F, 0x281, 0x28F}) {
        reset_scripted_hid();
        char pattern[kProductPatternSize];
        form_product_pattern(address, pattern);
        // The path is built from the address's own pattern, so the lookup succeeds for all eight.
        // A missing write then comes from the range check and not from a unit that was not found.
        present({{std::string("vid_10f7&") + pattern}});
        const bool in_range = address != 0x260 && address != 0x270 && address != 0x280 && address != 0x290;
        // 0x26F and 0x28F get their frame although in_reset_range is false for them in the table
        // below: pelvan_reset goes by the wider range that takes_frames tells.
        EXPECT_EQ(pelvan_reset(address), in_range ? 1 : 0) << std::hex << address;
        EXPECT_EQ(log().back().rfind("write", 0) == 0, in_range) << std::hex << address;
    }
}

struct AddressCase {
    std::int32_t address;
    unsigned slot;
    bool resets, takes_frames;
    const char* pattern;
};

class UnitAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(UnitAddress, SlotRangesAndProductPattern)
{
    const AddressCase& c = GetParam();
    char pattern[kProductPatternSize];
    form_product_pattern(c.address, pattern);
    EXPECT_EQ(slot_of(c.address), c.slot);
    EXPECT_EQ(in_reset_range(c.address), c.resets);
    EXPECT_EQ(takes_frames(c.address), c.takes_frames);
    EXPECT_STREQ(pattern, c.pattern);
}

// Slot and pattern come from the low byte, but the ranges test the whole address, so 0x361 and
// -0x9F map to slot 0x61 and still belong to neither range. From 0x269 to 0x26A, and from 0x289 to
// 0x28A, only the reset range ends.
INSTANTIATE_TEST_SUITE_P(
    Edges, UnitAddress,
    testing::Values(AddressCase{0x260, 0x60, false, false, "pid_0260"}, AddressCase{0x261, 0x61, true, true, "pid_0261"},
                    AddressCase{0x269, 0x69, true, true, "pid_0269"}, AddressCase{0x26A, 0x6A, false, true, "pid_026a"},
                    AddressCase{0x26F, 0x6F, false, true, "pid_026f"}, AddressCase{0x270, 0x70, false, false, "pid_0270"},
                    AddressCase{0x280, 0x80, false, false, "pid_0280"}, AddressCase{0x281, 0x81, true, true, "pid_0281"},
                    AddressCase{0x289, 0x89, true, true, "pid_0289"}, AddressCase{0x28A, 0x8A, false, true, "pid_028a"},
                    AddressCase{0x28F, 0x8F, false, true, "pid_028f"}, AddressCase{0x290, 0x90, false, false, "pid_0290"},
                    AddressCase{0x361, 0x61, false, false, "pid_0261"}, AddressCase{-0x9F, 0x61, false, false, "pid_0261"}));

// Every product id 0x02XY names the address whose product pattern it holds,
// on either platform's path form; every other path names none.
TEST(UnitAddress, InterfacePathsNameTheAddressTheLookupFinds)
{
    for (long id = 0x200; id <= 0x2FF; ++id) {
        char linux_path[64], windows_path[96];
        std::snprintf(linux_path, sizeof linux_path, "/dev/hidraw3#vid_10f7&pid_%04lx", id);
        std::snprintf(windows_path, sizeof windows_path, "\\\\?\\hid#vid_10f7&pid_%04lx#7&1a2b&0&0000#{4d1e}", id);
        EXPECT_EQ(address_of_interface_path(linux_path), id) << linux_path;
        EXPECT_EQ(address_of_interface_path(windows_path), id) << windows_path;
    }
    // A path with no ids, two product ids outside 0x02XY, another vendor, and a product id cut
    // short. The answer -1 must be tested before it is used as an address, because find_device
    // would take it and look for pid_02ff.
    for (const char* path : {"/dev/hidraw0#", "/dev/hidraw0#vid_10f7&pid_0361", "/dev/hidraw0#vid_10f7&pid_1261",
                             "/dev/hidraw0#vid_046d&pid_0261", "/dev/hidraw0#vid_10f7&pid_02"})
        EXPECT_EQ(address_of_interface_path(path), -1) << path;
}

TEST_F(Device, AFailedWriteClosesTheSlotAndTheNextCommandLooksUpAfresh)
{
    present({{kUnit261}});
    // Results are used up in order, one for each write, and once the list is empty writes succeed
    // again. So only the first command fails.
    scripted_hid.write_results = {false};
    EXPECT_EQ(pelvan_output(0x261, 0x55, 1, 2, 0, 0), 0);
    EXPECT_EQ(slot(0x61).open_state, 0u);
    EXPECT_EQ(slot(0x61).device_handle, 1);  // kept until the next lookup closes it
    EXPECT_EQ(pelvan_output(0x261, 0x55, 1, 2, 0, 0), 1);
    // The failed write closes nothing by itself. The second command sees the slot marked closed,
    // looks up again, and closes handle 1 just before it opens the same path as handle 2.
    EXPECT_EQ(log(), (Log{"pause 20", "set", "open /dev/hidraw0#vid_10f7&pid_0261 = 1", "destroy set",
                          std::string("write 1 ") + kOutputFrame, "pause 20", "set", "close 1",
                          "open /dev/hidraw0#vid_10f7&pid_0261 = 2", "destroy set",
                          std::string("write 2 ") + kOutputFrame}));
    scripted_hid.write_results = {false};
    EXPECT_EQ(pelvan_reset(0x261), 0);
}

TEST_F(Device, WithNoUnitEveryCommandPausesAndLooksUpAgain)
{
    // Nothing was presented, so the listing is empty. The miss is not remembered: the second
    // command pays for the pause and the lookup again.
    EXPECT_EQ(pelvan_output(0x261, 0x55, 1, 2, 0, 0), 0);
    EXPECT_EQ(pelvan_reset(0x261), 0);
    EXPECT_EQ(log(), (Log{"pause 20", "set", "destroy set", "pause 20", "set", "destroy set"}));
}

}  // namespace
