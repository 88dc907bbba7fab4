// The sysfs lister: udev's devpath order, the reading of link targets, and
// listings of fixture class folders (plain folders of symlinks).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "device/hidraw_link_target.h"
#include "device/hidraw_sysfs_list.h"
#include "device/sysfs_path_order.h"

namespace {

// Only the sign of a comparison counts, as with strcmp, so results are reduced to -1, 0 or 1
// before they are compared.
int sign(int value) { return (value > 0) - (value < 0); }

TEST(DevpathOrder, ComparesComponentByComponent)
{
    // Each row gives the sign expected for a against b. The first shows why whole-string strcmp
    // will not do: after 1-1 it would compare the slash, 0x2F, with the dot of 1-1.2, 0x2E, and
    // put the longer component first.
    struct {
        const char* a;
        const char* b;
        int order;
    } const cases[] = {
        {"/devices/usb1/1-1/x", "/devices/usb1/1-1.2/x", -1},  // a component before a longer one it begins (strcmp: after)
        {"/devices/usb1/1-10/x", "/devices/usb1/1-2/x", -1},   // bytes, not numbers
        {"/devices/a", "/devices/a/b", -1},                    // a prefix first
        {"/devices/a/b", "/devices/a/b", 0},
        {"/devices//a/./b/", "/devices/a/b", 0},               // empty and "." components do not count
        {"/devices/\xC3", "/devices/a", 1},                     // unsigned bytes
        {"/devices/virtual/x", "/devices/platform/x", 1},
        {"devices/a", "/devices/a", -1},                       // a relative path before an absolute one
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        EXPECT_EQ(sign(compare_devpaths(c.a, c.b)), c.order);
        // Swapping the arguments must flip the sign. A sort that uses this order depends on that.
        EXPECT_EQ(sign(compare_devpaths(c.b, c.a)), -c.order);
    }
}

// The ids have defaults so that refused targets can leave them out; they are compared only when
// read is true.
struct LinkCase {
    const char* target;
    const char* name;
    bool read;
    std::uint16_t vendor = 0, product = 0;
};

TEST(HidrawLinkTarget, ReadsTheKernelsShapeAndNoOther)
{
    // The accepted shape is ../../devices/, at least one parent folder, then
    // bus:vendor:product.counter in hex, then /hidraw/ and the link's own name. The bus must have
    // exactly four digits, while an id may have up to eight, of which the low 16 bits are kept:
    // 1210F7 gives 0x10F7 and ABC0261 gives 0x0261.
    const LinkCase cases[] = {
        {"../../devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/0003:10F7:0261.0001/hidraw/hidraw0", "hidraw0", true,
         0x10F7, 0x0261},
        {"../../devices/virtual/misc/uhid/0005:046D:C52B.000A/hidraw/hidraw12", "hidraw12", true, 0x046D, 0xC52B},
        // Ids wider than 16 bits (uhid takes 32) keep their low 16, the counter past 0xFFFF widens.
        {"../../devices/virtual/misc/uhid/0003:1210F7:ABC0261.1000A/hidraw/hidraw3", "hidraw3", true, 0x10F7, 0x0261},
        {"../../devices/virtual/misc/uhid/0003:10f7:0261.0001/hidraw/hidraw3", "hidraw3", true, 0x10F7, 0x0261},
        {"../../devices/virtual/misc/uhid/0003:10F7:0261.0001/hidraw/hidraw3", "hidraw4", false},   // another node's link
        {"../../devices/virtual/misc/uhid/0003:10F7:0261.0001/hidraw/hidraw3", "event3", false},    // not a hidraw name
        {"../../devices/virtual/misc/uhid/0003:10F7:0261.0001/hidraw/hidraw3/", "hidraw3", false},  // trailing slash
        {"../../devices/virtual/misc/uhid/0003:10F7:0261.0001/input/hidraw3", "hidraw3", false},
        {"../../devices/virtual/../uhid/0003:10F7:0261.0001/hidraw/hidraw3", "hidraw3", false},
        {"../../devices/virtual/./uhid/0003:10F7:0261.0001/hidraw/hidraw3", "hidraw3", false},
        {"../../devices/virtual//uhid/0003:10F7:0261.0001/hidraw/hidraw3", "hidraw3", false},
        {"../../devices/0003:10F7:0261.0001/hidraw/hidraw3", "hidraw3", false},                   // no parent
        {"/sys/devices/virtual/uhid/0003:10F7:0261.0001/hidraw/hidraw3", "hidraw3", false},       // absolute
        {"../devices/virtual/uhid/0003:10F7:0261.0001/hidraw/hidraw3", "hidraw3", false},
        {"../../devices/virtual/uhid/003:10F7:0261.0001/hidraw/hidraw3", "hidraw3", false},       // short bus
        {"../../devices/virtual/uhid/00003:10F7:0261.0001/hidraw/hidraw3", "hidraw3", false},     // long bus
        {"../../devices/virtual/uhid/0003:110F7FFFF:0261.0001/hidraw/hidraw3", "hidraw3", false}, // 9 digits
        {"../../devices/virtual/uhid/0003:10F7:0261/hidraw/hidraw3", "hidraw3", false},           // no counter
        {"../../devices/virtual/uhid/0003:10F7:0261.0001x/hidraw/hidraw3", "hidraw3", false},
        {"../../devices/virtual/uhid/0003:10G7:0261.0001/hidraw/hidraw3", "hidraw3", false},
        {"../../devices/", "hidraw3", false},
        {"", "hidraw3", false},
    };
    for (const LinkCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " -> " + c.target);
        HidrawLinkTarget link{};
        const std::size_t length = std::strlen(c.target);
        // An assertion that stops the test, as the offsets and ids below mean something only when
        // the result is the expected one.
        ASSERT_EQ(read_hidraw_link_target(c.target, length, c.name, &link), c.read);
        if (!c.read) continue;
        // The devpath starts at the slash after ../.., which is offset 5 for these targets, so it
        // needs no copy of its own.
        EXPECT_EQ(std::string(c.target + link.devpath_offset, 9), "/devices/");
        // The node name runs from its offset to the very end of the target.
        EXPECT_EQ(std::string(c.target + link.node_offset, length - link.node_offset), c.name);
        EXPECT_EQ(link.vendor, c.vendor);
        EXPECT_EQ(link.product, c.product);
    }
}

// The target's length is the readlink's, not the first NUL's.
TEST(HidrawLinkTarget, ReadsOnlyTheGivenLength)
{
    const char target[] = "../../devices/virtual/misc/uhid/0003:10F7:0261.0001/hidraw/hidraw3";
    HidrawLinkTarget link{};
    // sizeof counts the closing NUL, so taking off 2 also drops the final 3. The target then ends
    // in hidraw, which is not the name asked for, although the 3 still stands in memory just past
    // the given length.
    EXPECT_FALSE(read_hidraw_link_target(target, sizeof target - 2, "hidraw3", &link));
    // The explicit 62 is the full length with the NUL in the middle counted. Without it the string
    // would end at vir, and the test would check a short target and not an embedded NUL.
    const std::string with_nul = std::string("../../devices/vir\0tual/uhid/0003:10F7:0261.0001/hidraw/hidraw3", 62);
    EXPECT_FALSE(read_hidraw_link_target(with_nul.data(), with_nul.size(), "hidraw3", &link));
}

// A class folder of symlinks in a scratch folder; the targets need not exist.
class ClassFolder : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/hidraw-class-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    // remove_all deletes symlinks themselves and does not follow them, so nothing a link points to
    // is touched.
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // The assertion returns from this helper only. The calling test is marked as failed but runs
    // on.
    void link(const std::string& name, const std::string& target)
    {
        ASSERT_EQ(symlink(target.c_str(), (folder_ + "/" + name).c_str()), 0) << name;
    }
    // The name in the target is given separately from the link's own, so a test can make a link
    // whose target names another node.
    static std::string uhid_target(const std::string& hid, const std::string& name)
    {
        return "../../devices/virtual/misc/uhid/" + hid + "/hidraw/" + name;
    }
    // "<name> <vendor>:<product> <devpath>" per node, in the listed order.
    static std::vector<std::string> lines(const HidrawNodeList& list)
    {
        std::vector<std::string> result;
        for (std::size_t i = 0; i < list.count; ++i) {
            char ids[16];
            // Printed in lower case with four digits each, so a target with 10F7 shows as 10f7 in
            // the expected lines. Nine characters and the NUL fit the buffer.
            std::snprintf(ids, sizeof ids, "%04x:%04x", list.nodes[i].vendor, list.nodes[i].product);
            result.push_back(std::string(list.nodes[i].name) + " " + ids + " " + list.nodes[i].devpath);
        }
        return result;
    }

    std::string folder_;
};

TEST_F(ClassFolder, ListsWellShapedLinksInUdevsOrderAndSkipsTheRest)
{
    // The highest number is linked first so that neither creation order nor name order gives the
    // expected result. hidraw2 leads because its component 1-1 sorts before 1-1.2, and hidraw3
    // comes last because pci0000:00 sorts before virtual.
    link("hidraw10", "../../devices/pci0000:00/usb1/1-1.2/1-1.2:1.0/0003:046D:C52B.000B/hidraw/hidraw10");
    link("hidraw2", "../../devices/pci0000:00/usb1/1-1/1-1:1.0/0003:10F7:0261.0003/hidraw/hidraw2");
    link("hidraw3", uhid_target("0003:10F7:0262.0004", "hidraw3"));
    link("hidraw4", uhid_target("0003:10F7:0262.0005", "hidraw9"));  // another node's link
    link("hidraw5", "../../devices/platform/hidraw5");                 // another shape
    // Here the link and its target agree on the name, so only the leading dot can rule it out.
    link(".hidraw6", uhid_target("0003:10F7:0262.0006", ".hidraw6"));
    ASSERT_EQ(mkdir((folder_ + "/hidraw7").c_str(), 0755), 0);         // not a link
    ASSERT_EQ(close(creat((folder_ + "/hidraw8").c_str(), 0644)), 0);  // not a link

    HidrawNodeList list;
    ASSERT_TRUE(list_hidraw_nodes(folder_.c_str(), &list));
    EXPECT_EQ(lines(list), (std::vector<std::string>{
                               "hidraw2 10f7:0261 /devices/pci0000:00/usb1/1-1/1-1:1.0/0003:10F7:0261.0003/hidraw/hidraw2",
                               "hidraw10 046d:c52b /devices/pci0000:00/usb1/1-1.2/1-1.2:1.0/0003:046D:C52B.000B/hidraw/hidraw10",
                               "hidraw3 10f7:0262 /devices/virtual/misc/uhid/0003:10F7:0262.0004/hidraw/hidraw3",
                           }));
    release_hidraw_nodes(&list);
    // Releasing also sets the count back to 0, so a loop over a released list touches no freed
    // node.
    EXPECT_EQ(list.count, 0u);
}

TEST_F(ClassFolder, AbsentFolderListsNothingAndUnreadableOneFails)
{
    HidrawNodeList list;
    // A class folder that does not exist counts as having no nodes, not as an error. Only a path
    // that is there but cannot be read as a folder, like the plain file below, makes the listing
    // fail.
    EXPECT_TRUE(list_hidraw_nodes((folder_ + "/absent").c_str(), &list));
    EXPECT_EQ(list.count, 0u);
    EXPECT_TRUE(list_hidraw_nodes(folder_.c_str(), &list));  // empty
    EXPECT_EQ(list.count, 0u);
    ASSERT_EQ(close(creat((folder_ + "/file").c_str(), 0644)), 0);
    EXPECT_FALSE(list_hidraw_nodes((folder_ + "/file").c_str(), &list));
    EXPECT_EQ(list.count, 0u);
}

// Far more nodes than a kernel's 256 minors, with long devpaths: every one
// listed, in order, each devpath whole.
TEST_F(ClassFolder, ListsThousandsOfNodesWithLongPaths)
{
    // One component of 3000 characters is longer than a file name may be, which is no matter
    // because the targets are never created. The whole target still stays under the 4096 bytes
    // that Linux allows a path.
    const std::string deep(3000, 'd');
    auto devpath_of = [&](int i) {
        char hid[32];
        std::snprintf(hid, sizeof hid, "0003:10F7:%04X.%04X", i % 0x10000, i + 1);
        return "/devices/" + deep + "/" + std::to_string(i) + "/" + hid + "/hidraw/hidraw" + std::to_string(i);
    };
    // The devpath is the link target without its leading ../.., so the same function gives both
    // the link made here and the value expected below.
    for (int i = 0; i < 2000; ++i) link("hidraw" + std::to_string(i), "../.." + devpath_of(i));
    HidrawNodeList list;
    ASSERT_TRUE(list_hidraw_nodes(folder_.c_str(), &list));
    ASSERT_EQ(list.count, 2000u);
    for (std::size_t i = 0; i < list.count; ++i) {
        SCOPED_TRACE(i);
        // Adding 6 skips the word hidraw, leaving the number the devpath was built from. Comparing
        // the whole string catches a path cut short by a fixed buffer.
        EXPECT_EQ(list.nodes[i].devpath, devpath_of(std::atoi(list.nodes[i].name + 6)));
        if (i > 0) {
            // Strictly less, so a node listed twice fails here as well as one out of order.
            EXPECT_LT(compare_devpaths(list.nodes[i - 1].devpath, list.nodes[i].devpath), 0);
        }
    }
    // "/0/..." then "/1/...", "/10/...", "/100/...", "/1000/...", "/1001/...".
    EXPECT_STREQ(list.nodes[0].name, "hidraw0");
    EXPECT_STREQ(list.nodes[2].name, "hidraw10");
    EXPECT_STREQ(list.nodes[4].name, "hidraw1000");
    release_hidraw_nodes(&list);
}

// Nodes come and go while the folder is read: whatever vanishes between the
// readdir and the readlink is left out; every listing succeeds and holds only
// whole nodes.
TEST_F(ClassFolder, NodesVanishingDuringTheListingAreLeftOut)
{
    for (int i = 0; i < 50; ++i) link("hidraw" + std::to_string(i), uhid_target("0003:10F7:0261.0001", "hidraw" + std::to_string(i)));
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        // One name at a time is removed and put back, so at most one of the 50 is missing at any
        // moment. If a link cannot be made again, the loop ends and does not go on to remove more.
        for (unsigned round = 0; !stop; ++round) {
            const std::string name = "hidraw" + std::to_string(round % 50);
            const std::string path = folder_ + "/" + name;
            unlink(path.c_str());
            if (symlink(uhid_target("0003:10F7:0261.0001", name).c_str(), path.c_str()) != 0) break;
        }
    });
    for (int listing = 0; listing < 300; ++listing) {
        HidrawNodeList list;
        ASSERT_TRUE(list_hidraw_nodes(folder_.c_str(), &list));
        // A listing takes time, and several names can be missed as the other thread moves along,
        // so a full 50 cannot be asked for. The floor of 40 still catches a listing that gives up
        // at the first vanished node.
        ASSERT_GE(list.count, 40u);
        for (std::size_t i = 0; i < list.count; ++i) {
            const std::string devpath = list.nodes[i].devpath;
            // All targets differ only in the node name, so a devpath that was cut short or paired
            // with another node's name shows up as a mismatch.
            ASSERT_EQ(devpath, "/devices/virtual/misc/uhid/0003:10F7:0261.0001/hidraw/" + std::string(list.nodes[i].name));
        }
        release_hidraw_nodes(&list);
    }
    // The flag has to be set before the join, since the other thread leaves its loop only on
    // seeing it or on a failed symlink.
    stop = true;
    churn.join();
}

}  // namespace
