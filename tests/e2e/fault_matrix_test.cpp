// Faults of the unit and of the machine, end to end: whatever goes wrong, the
// program ends with 1, in time, and what reaches a unit is whole frames.
#include <gtest/gtest.h>
#include <unistd.h>

#include "e2e_support.h"

using Lines = std::vector<std::string>;

namespace {

const std::string kOk = std::string(" ok ") + kOutputFrame;

struct FaultCase {
    const char* name;
    void (*setup)(HidrawTestbed&);
    bool unprivileged;  // run as user 65534
    Lines records;      // for the request 0x261,0x55,1,2,0,0
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultMatrix : public testing::TestWithParam<FaultCase> {};

TEST_P(FaultMatrix, EndsWithOneAndWritesOnlyWholeFrames)
{
    const FaultCase& c = GetParam();
    if (c.unprivileged && geteuid() != 0) GTEST_SKIP() << "running the program as another user needs root";
    HidrawTestbed testbed;
    c.setup(testbed);

    auto run = [&](const char* request) {
        const std::vector<std::string> arguments{request};
        return c.unprivileged ? run_program_unprivileged(testbed, arguments) : run_program(testbed, arguments);
    };
    EXPECT_EQ(run("0x261,0x55,1,2,0,0"), 1);
    EXPECT_EQ(record_lines(testbed), c.records);
    EXPECT_TRUE(only_whole_frames(testbed));

    // The control of a run that wrote nothing, which a program that never saw
    // the emulated units would pass too: run alike in the same testbed, the
    // request for a working unit added now (at another address, past the
    // faulty one) reaches it.
    if (c.records.empty()) {
        const int working = testbed.add_interface(kVendor, 0x0262);
        EXPECT_EQ(run("0x262,0x55,1,2,0,0"), 1);
        EXPECT_EQ(record_lines(testbed), Lines{std::to_string(working) + kOk}) << "the control run";
    }
}

void unit(HidrawTestbed& t) { t.add_interface(kVendor, 0x0261); }

INSTANTIATE_TEST_SUITE_P(
    E2E, FaultMatrix,
    testing::Values(
        FaultCase{"node_missing", [](HidrawTestbed& t) { unit(t), t.break_node(0, NodeFault::dangling); }, false, {}},
        FaultCase{"permission_denied", [](HidrawTestbed& t) { unit(t), t.set_node_mode(0, 0600); }, true, {}},
        // The control for the case above: the same run reaches a node it may open.
        FaultCase{"unprivileged_with_access", unit, true, {"0" + kOk}},
        FaultCase{"every_write_fails_with_EIO", [](HidrawTestbed& t) { unit(t), t.fail_write(0, 0, EIO); }, false,
                  {std::string("0 EIO ") + kOutputFrame, std::string("0 EIO ") + kOutputFrame}},
        FaultCase{"every_write_fails_with_ENOSPC", [](HidrawTestbed& t) { unit(t), t.fail_write(0, 0, ENOSPC); },
                  false, {std::string("0 ENOSPC ") + kOutputFrame, std::string("0 ENOSPC ") + kOutputFrame}},
        // Writes to /dev/full fail with ENOSPC and reach no handler.
        FaultCase{"node_is_dev_full", [](HidrawTestbed& t) { unit(t), t.break_node(0, NodeFault::full); }, false, {}},
        // The first write finds the unit gone; the retry finds no unit.
        FaultCase{"unplugged_during_the_write", [](HidrawTestbed& t) { unit(t), t.unplug_at_write(0, 1); }, false,
                  {std::string("0 ENODEV ") + kOutputFrame}},
        FaultCase{"unplugged_before_the_run", [](HidrawTestbed& t) { unit(t), t.unplug(0); }, false, {}},
        FaultCase{"no_hid_device", [](HidrawTestbed&) {}, false, {}},
        FaultCase{"first_matching_unit_does_not_open",
                  [](HidrawTestbed& t) { unit(t), t.break_node(0, NodeFault::dangling), unit(t); }, false, {"1" + kOk}},
        FaultCase{"first_matching_unit_denies_access",
                  [](HidrawTestbed& t) { unit(t), t.set_node_mode(0, 0600), unit(t); }, true, {"1" + kOk}}),
    [](const testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

// 255 other interfaces ahead of the unit: each is opened once and passed over.
TEST(E2E, UnitBehind255OtherInterfacesIsFound)
{
    HidrawTestbed testbed;
    testbed.add_interfaces(kOtherVendor, 0xC52B, 255);
    const int last = testbed.add_interface(kVendor, 0x0261);

    EXPECT_EQ(run_program(testbed, {"0x261"}), 1);
    EXPECT_EQ(record_lines(testbed), Lines{std::to_string(last) + " ok " + kResetFrame});
    for (int other = 0; other < last; ++other) ASSERT_EQ(testbed.opens(other), 1) << "interface " << other;
}

}  // namespace
