// The backend's listing (sysfs, in udev's order) held against libudev's on
// the testbed: the same nodes, the same order, the same interface paths.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "e2e_support.h"

namespace {

// Runs the oracle in the testbed (under the emulator of a cross build); its output in *output.
int run_oracle(HidrawTestbed& testbed, std::string* output)
{
    const std::string file = testbed.root_dir() + "/oracle.out";
    RunOptions options;
    options.timeout_seconds = kRunTimeout;
    const int status = testbed
                           .run({"sh", "-c", "exec $2 \"$0\" --print >\"$1\" 2>&1", HIDRAW_LIST_ORACLE, file,
                                 HIDRAW_LIST_ORACLE_EMULATOR},
                                options)
                           .at(0)
                           .status;
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    *output = text.str();
    return status;
}

// The usb device ("1-1.4") of each line of the oracle's --print listing, in order.
std::vector<std::string> listed_ports(const std::string& output)
{
    std::vector<std::string> ports;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const std::string::size_type end = line.find(":1.0/");
        if (end == std::string::npos) continue;
        const std::string::size_type start = line.rfind('/', end) + 1;
        ports.push_back(line.substr(start, end - start));
    }
    return ports;
}

// Ports whose names cross digit counts and nest behind hubs, added out of
// order, then more than 256 interfaces: udev's component order ("1-1" and all
// behind it before "1-1.2", "1-10" before "1-2") is not strcmp's, nor the
// order of adding or of the hidraw numbers (hidraw2 ... hidraw10 ...).
TEST(Listing, SameNodesOrderAndPathsAsLibudev)
{
    HidrawTestbed testbed;
    const char* const ports[] = {"1-2",  "1-10", "1-1.2", "1-1",   "1-1/1-1.4", "1-1/1-1.30", "1-9",
                                 "1-1/1-1.4/1-1.4.1", "1-1.10", "1-1.9", "1-1000", "1-20", "1-11", "1-1.1"};
    for (int i = 0; i < static_cast<int>(sizeof ports / sizeof *ports); ++i)
        testbed.add_interface(i % 3 ? kOtherVendor : kVendor, static_cast<std::uint16_t>(0x0261 + i), ports[i]);
    // Their default ports are 1-015 to 1-264.
    testbed.add_interfaces(kOtherVendor, 0xC52B, 250);

    std::string output;
    ASSERT_EQ(run_oracle(testbed, &output), 0) << output;
    EXPECT_NE(output.find("same: 264 nodes"), std::string::npos) << output;
    // The testbed itself is checked too: the crossed ports come in udev's order.
    std::vector<std::string> crossed;
    for (const std::string& port : listed_ports(output)) {
        const bool default_port = port.size() == 5 && port.find_first_not_of("0123456789", 2) == std::string::npos;
        if (!default_port) crossed.push_back(port);
    }
    EXPECT_EQ(crossed, (std::vector<std::string>{"1-1.30", "1-1.4.1", "1-1.4", "1-1", "1-1.1", "1-1.10", "1-1.2",
                                                 "1-1.9", "1-10", "1-1000", "1-11", "1-2", "1-20", "1-9"}));
}

// The program itself finds a unit listed last of more than 256 interfaces.
TEST(Listing, UnitBehindMoreThan256InterfacesIsFound)
{
    HidrawTestbed testbed;
    testbed.add_interfaces(kOtherVendor, 0xC52B, 299);
    const int unit = testbed.add_interface(kVendor, 0x0261, "2-1");

    EXPECT_EQ(run_program(testbed, {"0x261"}), 1);
    EXPECT_EQ(record_lines(testbed), std::vector<std::string>{std::to_string(unit) + " ok " + kResetFrame});
}

}  // namespace
