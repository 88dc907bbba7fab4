// POST /v1/request end to end: curl to the service to the frames that reach
// emulated units, the slot kept between requests, the retry, unplugging.
#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <thread>

#include "serve_support.h"

using Lines = std::vector<std::string>;

namespace {

Reply post(const Service& service, const std::string& body)
{
    return curl({"--data-binary", body, service.url("/v1/request")});
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct RequestCase {
    const char* name;
    std::string body;
    int status;
    const char* written;  // the answer's "written"
    Lines records;
};

void PrintTo(const RequestCase& c, std::ostream* out) { *out << c.name; }

class Requests : public testing::TestWithParam<RequestCase> {};

// One unit 0x261; each request on a service of its own.
TEST_P(Requests, AnswerAndFrameFollowTheRequest)
{
    const RequestCase& c = GetParam();
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    const Reply reply = post(service, c.body);
    EXPECT_EQ(reply.status, c.status) << reply.body;
    EXPECT_EQ(header_value(reply, "content-type"), "application/json");
    EXPECT_TRUE(is_json(reply.body)) << reply.body;
    EXPECT_TRUE(has(reply.body, std::string("\"written\":") + c.written)) << reply.body;
    testbed.settle();
    EXPECT_EQ(record_lines(testbed), c.records);
}

INSTANTIATE_TEST_SUITE_P(
    Serve, Requests,
    testing::Values(
        RequestCase{"reset", "0x261", 200, "true", {std::string("0 ok ") + kResetFrame}},
        RequestCase{"output", "0x261,0x55,1,2,0,0", 200, "true", {std::string("0 ok ") + kOutputFrame}},
        RequestCase{"slash_capitals_blanks", " \t/0X261,55,1,2", 200, "true", {std::string("0 ok ") + kOutputFrame}},
        RequestCase{"line_end_after_it", "0x261\n", 200, "true", {std::string("0 ok ") + kResetFrame}},
        RequestCase{"low_bytes_and_clamping", "0x261,0x1ff,-1,100,0x100,fffffffff", 200, "true",
                    {"0 ok 00 55 AA 45 FF FF 00 00 FF"}},
        RequestCase{"reset_outside_its_range", "0x26a", 400, "false", {}},
        RequestCase{"output_without_b", "0x261,1", 400, "false", {}},
        RequestCase{"empty", "", 400, "false", {}},
        RequestCase{"longer_than_the_reader_takes", "0x261,1,2," + std::string(100, '0'), 400, "false", {}},
        RequestCase{"address_takes_no_frames", "0x361,1,2", 422, "false", {}},
        RequestCase{"unit_not_attached", "0x262,1,2", 404, "false", {}}),
    [](const testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST(Serve, UnusableRequestSaysWhatIsWrongAndGivesBothForms)
{
    HidrawTestbed testbed;
    Service service;
    ASSERT_TRUE(service.started()) << service.log();
    const Reply reply = post(service, "0x26a");
    EXPECT_EQ(reply.status, 400);
    EXPECT_TRUE(has(reply.body, "\"recognised\":false")) << reply.body;
    // The reason names both forms, with the addresses a reset takes.
    EXPECT_TRUE(has(reply.body, "\"reason\":\"the request is neither a reset (ADDRESS alone: 0x261-0x269, "
                                "0x281-0x289) nor an output (ADDRESS,A,B[,C[,D[,E]]])\"")) << reply.body;
    EXPECT_TRUE(has(reply.body, "\"forms\":[\"ADDRESS: ")) << reply.body;
    EXPECT_TRUE(has(reply.body, "ADDRESS,A,B[,C[,D[,E]]]")) << reply.body;
    // A failed request is one line in the log.
    EXPECT_TRUE(service.log_shows("request \"0x26a\" from 127.0.0.1: 400")) << service.log();
}

// The slot stays open: one lookup (one open of each interface) for many requests.
TEST(Serve, ManyRequestsShareOneLookup)
{
    HidrawTestbed testbed;
    const int other = testbed.add_interface(kOtherVendor, 0x0261);
    const int unit = testbed.add_interface(kVendor, 0x0261);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();
    testbed.settle();
    const int listed = testbed.opens(unit);  // the unit listing's, at start

    std::vector<std::string> arguments;
    for (int i = 0; i < 20; ++i) arguments.insert(arguments.end(), {"--data-binary", "0x261,0x55,1,2", service.url("/v1/request"), "--next"});
    arguments.pop_back();
    EXPECT_EQ(curl(arguments).status, 200);
    testbed.settle();
    EXPECT_EQ(record_lines(testbed), Lines(20, "1 ok " + std::string(kOutputFrame)));
    EXPECT_EQ(testbed.opens(unit), listed + 1);
    EXPECT_EQ(testbed.opens(other), 1);
}

// A failed write closes the slot; the output's one retry opens the unit anew.
TEST(Serve, FailedOutputIsRetriedThroughANewOpen)
{
    HidrawTestbed testbed;
    const int unit = testbed.add_interface(kVendor, 0x0261);
    testbed.fail_write(unit, 2, EIO);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();
    testbed.settle();
    const int listed = testbed.opens(unit);

    EXPECT_EQ(post(service, "0x261").status, 200);
    const Reply reply = post(service, "0x261,0x55,1,2,0,0");
    EXPECT_EQ(reply.status, 200) << reply.body;
    testbed.settle();
    const std::vector<WriteRecord> records = testbed.records();
    ASSERT_EQ(record_lines(testbed), (Lines{std::string("0 ok ") + kResetFrame, std::string("0 EIO ") + kOutputFrame,
                                            std::string("0 ok ") + kOutputFrame}));
    EXPECT_EQ(records[1].open_number, listed + 1);
    EXPECT_EQ(records[2].open_number, listed + 2);
}

// A reset has no retry; the failed write is told as such, and the next
// request looks the unit up again.
TEST(Serve, FailedResetIsAnsweredAsFailedAndTheNextRequestReopens)
{
    HidrawTestbed testbed;
    const int unit = testbed.add_interface(kVendor, 0x0261);
    testbed.fail_write(unit, 1, EIO);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();
    testbed.settle();
    const int listed = testbed.opens(unit);

    const Reply failed = post(service, "0x261");
    EXPECT_EQ(failed.status, 502) << failed.body;
    EXPECT_TRUE(has(failed.body, "\"result\":\"write_failed\"")) << failed.body;
    EXPECT_EQ(post(service, "0x261").status, 200);
    testbed.settle();
    EXPECT_EQ(record_lines(testbed), (Lines{std::string("0 EIO ") + kResetFrame, std::string("0 ok ") + kResetFrame}));
    EXPECT_EQ(testbed.opens(unit), listed + 2);
}

// Unplugged between requests: the open unit's next write fails (ENODEV), the
// retry finds no unit, and the answer says so; plugged in again (a new node),
// the next request reaches it, with no restart.
TEST(Serve, UnplugAndReplugNeedNoRestart)
{
    HidrawTestbed testbed;
    const int first = testbed.add_interface(kVendor, 0x0261);
    testbed.unplug_at_write(first, 2);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    EXPECT_EQ(post(service, "0x261,0x55,1,2").status, 200);
    const Reply gone = post(service, "0x261,0x55,1,2");
    EXPECT_EQ(gone.status, 404) << gone.body;
    EXPECT_EQ(post(service, "0x261").status, 404);
    const int again = testbed.add_interface(kVendor, 0x0261);
    // The kept listing opens a new unit once to tell whether it opens for
    // writing; the request's own open is counted after that.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!has(curl({service.url("/v1/units")}).body, testbed.node(again)) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const int listed = testbed.opens(again);
    EXPECT_EQ(post(service, "0x261,0x55,1,2").status, 200);
    testbed.settle();
    const std::string frame = std::string(kOutputFrame);
    EXPECT_EQ(record_lines(testbed), (Lines{std::to_string(first) + " ok " + frame, std::to_string(first) + " ENODEV " + frame,
                                            std::to_string(again) + " ok " + frame}));
    EXPECT_EQ(testbed.opens(again), listed + 1);
}

// Requests from many clients at once are carried out one at a time: every
// answer 200 has its frame, whole; a full queue answers 503 with Retry-After.
TEST(Serve, ConcurrentRequestsAreCarriedOutInTurnAndAFullQueueRefuses)
{
    HidrawTestbed testbed;
    testbed.add_interface(kVendor, 0x0261);
    Service service;
    ASSERT_TRUE(service.started()) << service.log();

    const std::vector<std::string> lines = parallel_posts(service, "0x261,0x55,1,2", 80);
    int written = 0, refused = 0;
    for (const std::string& line : lines) {
        if (line.compare(0, 3, "200") == 0) ++written;
        else if (line == "503 1") ++refused;
        else ADD_FAILURE() << line;
    }
    EXPECT_EQ(lines.size(), 80u);
    EXPECT_GT(refused, 0);
    testbed.settle();
    EXPECT_EQ(record_lines(testbed), Lines(static_cast<std::size_t>(written), "0 ok " + std::string(kOutputFrame)));
}

}  // namespace
