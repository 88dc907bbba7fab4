// The command-line request reader: which tails reset, which send an output
// command with which six values, and which are no usable request.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "fakes/recording_device_ops.h"
#include "request/request.h"

namespace {

// Drives the command-line request reader against a recording fake of the device calls and checks
// what it sends, refuses and reports. The tables of tails go through carry_out or
// carry_out_outcome, which clear the recorder, script the device results and empty the request
// buffer before calling carry_out_request. Recorder and buffer are globals, so recorded_device_ops
// shows only the calls since the last clearing. The tail is taken by value because the reader
// lowers capitals in the caller's own bytes. Tests that call read_request or read_hex_field
// directly prepare the global they check themselves.
RequestOutcome carry_out_outcome(std::string tail, const std::vector<int>& device_results = {})
{
    recorded_device_ops = RecordingDeviceOps{};
    recorded_device_ops.results = device_results;
    request_buffer = RequestBuffer{};
    return carry_out_request(tail.data());
}

// 1 for a recognised request, as the command line's exit code tells it.
int carry_out(std::string tail, const std::vector<int>& device_results = {})
{
    return carry_out_outcome(std::move(tail), device_results).recognised ? 1 : 0;
}

struct ResetCase {
    const char* tail;
    std::int32_t reset_address;  // 0: no usable request
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ResetCase. It makes a failing row show its tail instead of raw bytes.
void PrintTo(const ResetCase& row, std::ostream* out) { *out << '"' << row.tail << '"'; }

class ResetOrHelp : public testing::TestWithParam<ResetCase> {};

TEST_P(ResetOrHelp, ResetsOnlyTheNineAddressesOfEachGroup)
{
    const ResetCase& row = GetParam();
    const int result = carry_out(row.tail);
    // A refused tail must leave the recorder empty as well as return 0, so a request that is sent
    // and then reported as unusable also fails.
    if (row.reset_address == 0) {
        EXPECT_EQ(result, 0);
        EXPECT_TRUE(recorded_device_ops.calls.empty());
    } else {
        // No device results are scripted here, which the fake must count as success: the output
        // cases below expect one call, and a failed output would be sent twice.
        EXPECT_EQ(result, 1);
        ASSERT_EQ(recorded_device_ops.calls.size(), 1u);
        EXPECT_EQ(recorded_device_ops.calls[0], (RecordedCall{'r', row.reset_address, 0, 0, 0, 0, 0}));
    }
}

// The address ends at the first character that is no hex digit, so 0x261xyz and 0x261;1;2 still
// reset, while a comma turns the tail into an output that lacks its second comma. Only one leading
// slash is dropped, so //0x261 is refused. 100000261 saturates to 0x7fffffff and is refused; cut
// to 32 bits it would have become 0x261.
INSTANTIATE_TEST_SUITE_P(
    Tails, ResetOrHelp,
    testing::Values(ResetCase{"", 0}, ResetCase{"/", 0}, ResetCase{"//0x261", 0}, ResetCase{"0x261", 0x261},
                    ResetCase{"/0x261", 0x261}, ResetCase{"0X261", 0x261}, ResetCase{"261", 0x261},
                    ResetCase{"+0x261", 0x261}, ResetCase{"0x0000000000261", 0x261},
                    ResetCase{"0x261 0x55", 0x261}, ResetCase{"0x261;1;2", 0x261}, ResetCase{"0x261xyz", 0x261},
                    ResetCase{"0x269", 0x269}, ResetCase{"0x281", 0x281}, ResetCase{"0x289", 0x289},
                    ResetCase{"0x260", 0}, ResetCase{"0x26a", 0}, ResetCase{"0x26f", 0}, ResetCase{"0x280", 0},
                    ResetCase{"0x28a", 0}, ResetCase{"0x28f", 0}, ResetCase{"-0x261", 0},
                    ResetCase{"100000261", 0}, ResetCase{"x261", 0}, ResetCase{"\"0x261\"", 0},
                    ResetCase{",", 0}, ResetCase{"0x261,0x55", 0}, ResetCase{"0x261,", 0},
                    ResetCase{"0x261,,", 0}, ResetCase{"0x261 ", 0x261}, ResetCase{"0x261\xb0\xa1", 0x261}));

struct OutputCase {
    const char* tail;
    std::int32_t address;
    int a, b, c, d, e;
};

void PrintTo(const OutputCase& row, std::ostream* out) { *out << '"' << row.tail << '"'; }

class OutputForm : public testing::TestWithParam<OutputCase> {};

// Each value after the address is sent as the low byte of a saturated 32-bit number. So 0x1ff and
// -1 give 0xFF, -ff is -255 and gives 1, and -ffffffff saturates to INT32_MIN and gives 0.
TEST_P(OutputForm, ForwardsTheSixValues)
{
    const OutputCase& row = GetParam();
    EXPECT_EQ(carry_out(row.tail), 1);
    ASSERT_EQ(recorded_device_ops.calls.size(), 1u);
    EXPECT_EQ(recorded_device_ops.calls[0], (RecordedCall{'o', row.address, row.a, row.b, row.c, row.d, row.e}));
}

// An empty address, first or second value also swallows the field behind it: 0x261,,1,2 sends 0
// and 2, and ,261,1,2 sends address 0 with 1 and 2. An empty third or fourth value is just 0, so
// 0x261,1,2,,3,4 keeps its 3 and 4. Missing values are 0 and a sixth is ignored. Unlike a reset,
// an output may name an address such as 0x26a or 0x300.
INSTANTIATE_TEST_SUITE_P(
    Tails, OutputForm,
    testing::Values(OutputCase{"0x261,0x55,1,2,0,0", 0x261, 0x55, 1, 2, 0, 0},
                    OutputCase{"/0x261,0x55,1,2,0,0", 0x261, 0x55, 1, 2, 0, 0},
                    OutputCase{"0X261,0X55,1,2,0,0", 0x261, 0x55, 1, 2, 0, 0},
                    OutputCase{"0x261,0x55,1", 0x261, 0x55, 1, 0, 0, 0},
                    OutputCase{"0x261,5,", 0x261, 5, 0, 0, 0, 0},
                    OutputCase{"0x261,1,2,3,4,5,6", 0x261, 1, 2, 3, 4, 5},
                    OutputCase{"0x261,,1,2", 0x261, 0, 2, 0, 0, 0},
                    OutputCase{"0x261,1,,2,3", 0x261, 1, 0, 3, 0, 0},
                    OutputCase{"0x261,12,,3", 0x261, 0x12, 0, 0, 0, 0},
                    OutputCase{"0x261,1,2,,3,4", 0x261, 1, 2, 0, 3, 4},
                    OutputCase{"0x261,1,2,3,,4", 0x261, 1, 2, 3, 0, 4},
                    OutputCase{"0x261,1,2,3,4,", 0x261, 1, 2, 3, 4, 0},
                    OutputCase{"0x261,,,", 0x261, 0, 0, 0, 0, 0},
                    OutputCase{",261,1,2", 0, 1, 2, 0, 0, 0},
                    OutputCase{",,,,", 0, 0, 0, 0, 0, 0},
                    OutputCase{"0x261, 0x55, 1, 2", 0x261, 0x55, 1, 2, 0, 0},
                    OutputCase{"0x261,1,2 ,3 ,4 ,5", 0x261, 1, 2, 3, 4, 5},
                    OutputCase{"0x261 ,1,2", 0x261, 1, 2, 0, 0, 0},
                    OutputCase{"0x261,0x1ff,-1,100,0x100,fffffffff", 0x261, 0xFF, 0xFF, 0, 0, 0xFF},
                    OutputCase{"0x261,100000000,ffffffff,-ffffffff,-ff,-100", 0x261, 0xFF, 0xFF, 0, 1, 0},
                    OutputCase{"0x261,0x,0xg,g,-,+5", 0x261, 0, 0, 0, 0, 5},
                    OutputCase{"0x26a,1,2", 0x26A, 1, 2, 0, 0, 0},
                    OutputCase{"0x300,1,2", 0x300, 1, 2, 0, 0, 0},
                    OutputCase{"ffffffff,1,2", 0x7FFFFFFF, 1, 2, 0, 0, 0}));

TEST(OutputRetry, AFailedOutputIsSentExactlyOnceMoreWithTheSameValues)
{
    // Both attempts are scripted to fail, yet the request still counts as recognised: the exit
    // code tells whether the tail was understood, not whether the device took it.
    EXPECT_EQ(carry_out("0x261,0x55,1,2,0,0", {0, 0}), 1);
    ASSERT_EQ(recorded_device_ops.calls.size(), 2u);
    EXPECT_EQ(recorded_device_ops.calls[0], recorded_device_ops.calls[1]);

    EXPECT_EQ(carry_out("0x261,0x55,1,2,0,0", {1}), 1);
    EXPECT_EQ(recorded_device_ops.calls.size(), 1u);
}

TEST(ResetResult, AFailedResetIsNotRepeatedAndStillCounts)
{
    // A second call would show up here as a size of 2, since the same failure makes an output
    // repeat.
    EXPECT_EQ(carry_out("0x261", {0}), 1);
    EXPECT_EQ(recorded_device_ops.calls.size(), 1u);
}

TEST(RequestLength, TheLongestFittingRequestIsCarriedOutAndALongerOneIsRefusedWhole)
{
    // 99 bytes fit the buffer with their terminator; a leading slash is not counted.
    const std::string fitting = "0x261,1,2" + std::string(90, ' ');
    ASSERT_EQ(fitting.size(), 99u);
    EXPECT_EQ(carry_out(fitting), 1);
    EXPECT_EQ(carry_out("/" + fitting), 1);
    // One byte more makes 100, which leaves no room for the terminator. The helper clears the
    // recorder on each call, so the empty list below belongs to this refusal alone.
    EXPECT_EQ(carry_out(fitting + " "), 0);
    EXPECT_TRUE(recorded_device_ops.calls.empty());
    EXPECT_EQ(carry_out("0x261" + std::string(200, 'z')), 0);
    // A comma as the very last fitting byte: searches behind it find nothing.
    EXPECT_EQ(carry_out(std::string(97, '0') + ",,"), 0);
}

// The outcome names the reader's own reason for a tail that is no request,
// and the form, address and result of one that is.
TEST(RequestCase, OutcomeSaysWhatTheReaderMadeOfTheTail)
{
    // An unusable tail reports address -1, and its text comes back lowered and without the leading
    // slash. The too_long row is 10 + 90 = 100 bytes, one above the limit; its null request means
    // the text is not compared.
    const struct {
        std::string tail;
        RequestForm form;
        UnusableReason unusable;
        std::int32_t address;
        const char* request;
    } cases[] = {
        {"", RequestForm::unusable, UnusableReason::empty, -1, ""},
        {"/", RequestForm::unusable, UnusableReason::empty, -1, ""},
        {"hello", RequestForm::unusable, UnusableReason::not_a_reset_address, -1, "hello"},
        {"0x26A", RequestForm::unusable, UnusableReason::not_a_reset_address, -1, "0x26a"},
        {"0x261,1", RequestForm::unusable, UnusableReason::no_second_comma, -1, "0x261,1"},
        {"0x261,1,2," + std::string(90, '0'), RequestForm::unusable, UnusableReason::too_long, -1, nullptr},
        {"/0X261", RequestForm::reset, UnusableReason::none, 0x261, "0x261"},
        {"0x26a,1,2", RequestForm::output, UnusableReason::none, 0x26A, "0x26a,1,2"},
    };
    for (const auto& c : cases) {
        const RequestOutcome outcome = carry_out_outcome(c.tail);
        EXPECT_EQ(outcome.form, c.form) << c.tail;
        EXPECT_EQ(outcome.unusable, c.unusable) << c.tail;
        EXPECT_EQ(outcome.address, c.address) << c.tail;
        EXPECT_EQ(outcome.recognised, c.form != RequestForm::unusable) << c.tail;
        if (c.request) {
            EXPECT_STREQ(outcome.request, c.request) << c.tail;
        }
    }
    // The request text is cut, not overrun, when longer than the outcome holds.
    const RequestOutcome long_one = carry_out_outcome(std::string(300, 'z'));
    // The array must end in a terminator, so 300 bytes of input leave one character less than its
    // size.
    EXPECT_EQ(std::strlen(long_one.request), sizeof long_one.request - 1);

    // The result is the last device call's: a failed output tried again.
    EXPECT_EQ(carry_out_outcome("0x261,1,2", {0, 1}).result, RequestResult::written);
    EXPECT_EQ(carry_out_outcome("0x261,1,2", {0, 0}).result, RequestResult::no_unit);
    EXPECT_EQ(carry_out_outcome("0x261", {0}).result, RequestResult::no_unit);
}

// The reader alone, as pelvan-list --frame uses it: nothing is carried out.
TEST(RequestCase, ReadingSendsNothing)
{
    // read_request is called without the helper, so the recorder is cleared here; calls left by an
    // earlier test would otherwise fail the last check.
    recorded_device_ops = RecordingDeviceOps{};
    std::string tail = "0x261,0x155,-1,2";
    const RequestReading reading = read_request(tail.data());
    EXPECT_EQ(reading.form, RequestForm::output);
    EXPECT_EQ(reading.address, 0x261);
    // 0x155 is already reduced to 0x55 and -1 to 0xFF in the reading, and the two values not given
    // are 0.
    const std::uint8_t bytes[5] = {0x55, 0xFF, 0x02, 0, 0};
    EXPECT_EQ(std::memcmp(reading.bytes, bytes, 5), 0);
    EXPECT_TRUE(recorded_device_ops.calls.empty());
}

TEST(RequestCase, CapitalsInTheTailAreLoweredInPlace)
{
    // With a single comma this is no usable request, yet the caller's text is lowered all the
    // same.
    std::string tail = "/0X26A,AB";
    carry_out_request(tail.data());
    EXPECT_EQ(tail, "/0x26a,ab");
}

struct HexCase {
    const char* text;
    std::int32_t value;
};

void PrintTo(const HexCase& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class HexField : public testing::TestWithParam<HexCase> {};

TEST_P(HexField, ReadsSaturatingSignedHex)
{
    // read_hex_field takes an offset into the global buffer rather than a string, so the text is
    // copied there first and must fit with its terminator.
    request_buffer = RequestBuffer{};
    std::strcpy(request_buffer.text, GetParam().text);
    EXPECT_EQ(read_hex_field(0), GetParam().value);
}

// Values clamp at both ends, so -80000001 gives INT32_MIN. Blanks, one sign and one 0x may come
// ahead; +-1 and 0x0x1 therefore give 0. The last literal is split so that the 3 is not read as
// part of the \x80 escape, and the number stops at that byte with 0x12.
INSTANTIATE_TEST_SUITE_P(
    Numbers, HexField,
    testing::Values(HexCase{"7fffffff", INT32_MAX}, HexCase{"80000000", INT32_MAX}, HexCase{"-80000000", INT32_MIN},
                    HexCase{"-80000001", INT32_MIN}, HexCase{"-7fffffff", -INT32_MAX},
                    HexCase{"ffffffff", INT32_MAX}, HexCase{"-ffffffff", INT32_MIN},
                    HexCase{"100000000", INT32_MAX}, HexCase{"-100000000", INT32_MIN},
                    HexCase{"fffffffff0", INT32_MAX}, HexCase{"\t\n\v\f\r 1F", 0x1F}, HexCase{"-0X1f", -0x1F},
                    HexCase{"+-1", 0}, HexCase{"0x", 0}, HexCase{"00000000000000000000000001", 1},
                    HexCase{"0x0x1", 0}, HexCase{"12\x80" "3", 0x12}));

}  // namespace
