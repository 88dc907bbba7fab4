// The program loads its help-window module only when the module and its
// folder are owned by root or by the running user and are writable by no one
// else; any other module is left alone, and the help text is printed as when
// there is no module. Each case is a copy of the program and its module in a
// folder of its own, on a display where the module would show the window.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "ui/help_text.h"
#include "x11_harness.h"

namespace fs = std::filesystem;

namespace {

constexpr uid_t kOtherUser = 65534;  // nobody

struct TrustCase {
    const char* id;
    const char* name;
    mode_t folder_mode, module_mode;
    bool folder_of_other_user, module_of_other_user;
    bool module_is_link_into_open_folder;
    bool loaded;
};

const TrustCase kCases[] = {
    {"Own", "module and folder of the user, writable by the user alone", 0755, 0644, false, false, false, true},
    {"OpenFolder", "a folder that anyone can write", 0777, 0644, false, false, false, false},
    {"StickyOpenFolder", "a folder that anyone can write, sticky as /tmp", 01777, 0644, false, false, false, false},
    {"GroupFolder", "a folder that its group can write", 0775, 0644, false, false, false, false},
    {"OpenModule", "a module that anyone can write", 0755, 0646, false, false, false, false},
    {"GroupModule", "a module that its group can write", 0755, 0664, false, false, false, false},
    {"OthersFolder", "a folder of another user", 0755, 0644, true, false, false, false},
    {"OthersModule", "a module of another user", 0755, 0644, false, true, false, false},
    {"LinkIntoOpenFolder", "a link to a module in a folder that anyone can write", 0755, 0644, false, false, true, false},
};

std::string help_text()
{
    std::string text;
    for (const HelpLine& line : kLinuxHelpLines) text += std::string(line.text) + "\n";
    return text;
}

// The copy of the program that the case runs.
std::string lay_out(const TrustCase& c, const fs::path& scratch)
{
    const fs::path folder = scratch / "bin";
    fs::create_directory(folder);
    fs::copy_file(program_under_test(), folder / "pelvan-output");
    fs::path module = folder / "pelvan-output-help.so";
    if (c.module_is_link_into_open_folder) {
        const fs::path open_folder = scratch / "open";
        fs::create_directory(open_folder);
        fs::copy_file(help_module_under_test(), open_folder / module.filename());
        chmod(open_folder.c_str(), 0777);
        fs::create_symlink(open_folder / module.filename(), module);
    } else {
        fs::copy_file(help_module_under_test(), module);
        chmod(module.c_str(), c.module_mode);
        if (c.module_of_other_user) {
            EXPECT_EQ(chown(module.c_str(), kOtherUser, -1), 0);
        }
    }
    chmod(folder.c_str(), c.folder_mode);
    if (c.folder_of_other_user) {
        EXPECT_EQ(chown(folder.c_str(), kOtherUser, -1), 0);
    }
    return folder / "pelvan-output";
}

class HelpModuleTrust : public ::testing::TestWithParam<TrustCase> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(start_x_server(x)) << "Xvfb did not start";
        char pattern[] = "/tmp/pelvan-trust-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        scratch = pattern;
    }
    void TearDown() override
    {
        stop_x_server(x);
        std::error_code ignored;
        fs::remove_all(scratch, ignored);
    }
    XServer x;
    fs::path scratch;
};

TEST_P(HelpModuleTrust, LoadsOnlyAModuleThatNoOtherUserCanChange)
{
    const TrustCase& c = GetParam();
    SCOPED_TRACE(c.name);
    if ((c.folder_of_other_user || c.module_of_other_user) && geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user takes root";
    Program program = start_program_file(lay_out(c, scratch), {}, x.name.c_str());
    if (c.loaded) {
        Window window = wait_for_window(x.display, kHelpTitle, kHelpClassName, 10000);
        ASSERT_NE(window, 0u) << "the module did not show the window";
        send_delete_window(x.display, window);
        EXPECT_EQ(wait_for_exit(program, 5000), 0);
        EXPECT_EQ(read_output(program), "");
    } else {
        EXPECT_EQ(wait_for_exit(program, 5000), 0);
        EXPECT_EQ(read_output(program), help_text()) << "the module was run, or nothing was printed";
    }
}

INSTANTIATE_TEST_SUITE_P(Folders, HelpModuleTrust, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TrustCase>& info) { return info.param.id; });

}  // namespace
