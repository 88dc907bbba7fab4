// Copies of the program started at once share one unit: each delivers its
// own whole frame through its own open.
#include <gtest/gtest.h>

#include <set>

#include "e2e_support.h"

namespace {

TEST(E2E, ThirtyTwoCopiesAtOnceEachDeliverOneWholeFrame)
{
    HidrawTestbed testbed;
    const int unit = testbed.add_interface(kVendor, 0x0261);

    RunOptions options;
    options.copies = 32;
    options.at_once = true;
    options.timeout_seconds = kRunTimeout;
    const std::vector<RunResult> results = testbed.run(program_and({"0x261,0x55,1,2,0,0"}), options);

    ASSERT_EQ(results.size(), 32u);
    for (const RunResult& result : results) EXPECT_EQ(result.status, 1);
    const std::vector<std::string> lines = record_lines(testbed);
    EXPECT_EQ(lines, std::vector<std::string>(32, std::string("0 ok ") + kOutputFrame));
    std::set<int> opens;
    for (const WriteRecord& record : testbed.records()) opens.insert(record.open_number);
    EXPECT_EQ(opens.size(), 32u);
    EXPECT_EQ(testbed.opens(unit), 32);
}

}  // namespace
