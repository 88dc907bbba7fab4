// The request path end to end: the real program, command line to the frames
// that reach emulated hidraw units.
#include <gtest/gtest.h>

#include "e2e_support.h"

using Lines = std::vector<std::string>;

namespace {

struct CommandCase {
    const char* name;
    std::vector<std::string> arguments;
    int status;
    Lines records;  // "<unit> <ok|ERRNO> <hex bytes>"
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class CommandLine : public testing::TestWithParam<CommandCase> {};

// Against one unit 0x261. The request tables are the unit tests' business;
// these show that the command line reaches the unit whole.
TEST_P(CommandLine, DeliversTheFrameOfTheRequest)
{
    const CommandCase& c = GetParam();
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);

    EXPECT_EQ(run_program(testbed, c.arguments), c.status);
    EXPECT_EQ(record_lines(testbed), c.records);
}

INSTANTIATE_TEST_SUITE_P(
    E2E, CommandLine,
    testing::Values(
        CommandCase{"reset", {"0x261"}, 1, {std::string("0 ok ") + kResetFrame}},
        CommandCase{"output", {"0x261,0x55,1,2,0,0"}, 1, {std::string("0 ok ") + kOutputFrame}},
        CommandCase{"slash_and_capitals", {"/0X261"}, 1, {std::string("0 ok ") + kResetFrame}},
        CommandCase{"words_joined_with_spaces", {"0x261,", "0x55,", "1,", "2"}, 1, {std::string("0 ok ") + kOutputFrame}},
        CommandCase{"low_bytes_and_clamping", {"0x261,0x1ff,-1,100,0x100,fffffffff"}, 1,
                    {"0 ok 00 55 AA 45 FF FF 00 00 FF"}},
        CommandCase{"reset_outside_its_range", {"0x26a"}, 0, {}},
        CommandCase{"no_request", {}, 0, {}},
        // 0x361 finds unit 0x261 through the same slot but takes no frame.
        CommandCase{"address_above_the_range", {"0x361,1,2"}, 1, {}},
        // pid_026a is not unit 0x261.
        CommandCase{"other_unit_not_present", {"0x26a,1,2"}, 1, {}}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// No unit: the output form looks for it twice (its one retry), the reset
// form once. Each lookup opens the other interface once.
TEST(E2E, NoUnitIsLookedUpOnceForResetAndTwiceForOutput)
{
    struct {
        const char* request;
        int lookups;
    } const cases[] = {{"0x261", 1}, {"0x261,0x55,1,2,0,0", 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        HidrawTestbed testbed;
        const int other = testbed.add_interface(kOtherVendor, 0x0261);

        EXPECT_EQ(run_program(testbed, {c.request}), 1);
        EXPECT_EQ(record_lines(testbed), Lines{});
        EXPECT_EQ(testbed.opens(other), c.lookups);
    }
}

// A failed write closes the slot; the output form's one retry opens the unit
// anew and writes again, the reset form has none.
TEST(E2E, AFailedWriteIsRetriedThroughANewOpenByTheOutputFormAlone)
{
    struct {
        const char* request;
        Lines records;
        std::vector<int> open_numbers;  // through which open of the node each write went
    } const cases[] = {
        {"0x261,0x55,1,2,0,0", {std::string("0 EIO ") + kOutputFrame, std::string("0 ok ") + kOutputFrame}, {1, 2}},
        {"0x261", {std::string("0 EIO ") + kResetFrame}, {1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        HidrawTestbed testbed;
        const int unit = testbed.add_interface(kVendor, 0x0261);
        testbed.fail_write(unit, 1, EIO);

        EXPECT_EQ(run_program(testbed, {c.request}), 1);
        EXPECT_EQ(record_lines(testbed), c.records);
        std::vector<int> open_numbers;
        for (const WriteRecord& record : testbed.records()) open_numbers.push_back(record.open_number);
        EXPECT_EQ(open_numbers, c.open_numbers);
        EXPECT_EQ(testbed.opens(unit), static_cast<int>(c.open_numbers.size()));
    }
}

// The nodes are listed by syspath, as udev lists them: port 1-10 comes
// before 1-2, although its unit was added second and has the higher hidraw
// number. Only that one is opened.
TEST(E2E, OfTwoMatchingUnitsOnlyTheFirstListedGetsTheFrame)
{
    HidrawTestbed testbed;
    const int later = testbed.add_interface(kVendor, 0x0261, "1-2");
    const int first = testbed.add_interface(kVendor, 0x0261, "1-10");

    EXPECT_EQ(run_program(testbed, {"0x261,0x55,1,2,0,0"}), 1);
    EXPECT_EQ(record_lines(testbed), Lines{std::to_string(first) + " ok " + kOutputFrame});
    EXPECT_EQ(testbed.opens(later), 0);
}

// Interfaces ahead of the unit are opened, found wanting and never written.
TEST(E2E, NonMatchingInterfacesAheadOfTheUnitArePassedOver)
{
    HidrawTestbed testbed;
    const int other_vendor = testbed.add_interface(kOtherVendor, 0x0261);
    const int other_product = testbed.add_interface(kVendor, 0x0262);
    const int unit = testbed.add_interface(kVendor, 0x0261);

    EXPECT_EQ(run_program(testbed, {"0x261"}), 1);
    EXPECT_EQ(record_lines(testbed), Lines{std::to_string(unit) + " ok " + kResetFrame});
    EXPECT_EQ(testbed.opens(other_vendor), 1);
    EXPECT_EQ(testbed.opens(other_product), 1);
}

// 0x28F: its product pattern ends in a hex letter (pid_028f). The output form
// reaches it; the reset form refuses the address.
TEST(E2E, Unit28FTakesOutputRequestsButNoReset)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x028F);

    EXPECT_EQ(run_program(testbed, {"0x28f,1,2"}), 1);
    EXPECT_EQ(run_program(testbed, {"0x28f"}), 0);
    EXPECT_EQ(record_lines(testbed), Lines{"0 ok 00 55 AA 45 01 02 00 00 00"});
}

}  // namespace
