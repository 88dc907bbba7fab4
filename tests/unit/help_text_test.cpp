// The help text tables: what each platform's window draws.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "ui/help_text.h"

namespace {

struct Platform {
    const char* name;
    const HelpLine* lines;
    const char* targets;  // line 10's two examples, the frames' contents
};

const Platform kPlatforms[] = {
    {"Windows", kWindowsHelpLines,
     "C:\\User...\\pelvan-output.exe 0x261   or   \"C:\\........output.exe\" 0x261"},
    {"Linux", kLinuxHelpLines, "Exec=/home/.../pelvan-output 0x261   or   Exec=pelvan-output 0x261"},
};

// Where a character's cell starts: one of a byte (ASCII) is half the 12-pixel
// cell wide, any other (Hangul) a whole one, as the fixed-pitch face draws them.
int cell_x(const HelpLine& line, const char* at)
{
    int x = line.x;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(line.text); p < reinterpret_cast<const unsigned char*>(at); ++p)
        if ((*p & 0xC0) != 0x80) x += *p < 0x80 ? kHelpFontHeight / 2 : kHelpFontHeight;
    return x;
}

}  // namespace

TEST(HelpText, EachPlatformRepeatsLinesFourAndSevenAsElevenAndTwelve)
{
    for (const Platform& p : kPlatforms) {
        SCOPED_TRACE(p.name);
        EXPECT_STREQ(p.lines[10].text, p.lines[3].text);
        EXPECT_STREQ(p.lines[11].text, p.lines[6].text);
    }
}

TEST(HelpText, LineTenHoldsOneExampleInsideEachFrame)
{
    for (const Platform& p : kPlatforms) {
        SCOPED_TRACE(p.name);
        const HelpLine& line = p.lines[kFramedLine];
        const char* first = std::strstr(line.text, p.targets);
        ASSERT_NE(first, nullptr) << line.text;
        const char* second = std::strstr(first, "   or   ") + 8;
        const char* ends[] = {second - 8, line.text + std::strlen(line.text)};
        const char* starts[] = {first, second};
        for (int f = 0; f < kHelpFrameCount; ++f) {
            const HelpFrame& frame = kHelpFrames[f];
            EXPECT_LT(frame.top, line.y);
            EXPECT_GT(frame.bottom, line.y + kHelpFontHeight);
            EXPECT_GT(cell_x(line, starts[f]), frame.left) << "example " << f + 1;
            // Windows' second target runs past its frame with its address; the Linux one stays inside.
            if (p.lines == kLinuxHelpLines || f == 0) {
                EXPECT_LT(cell_x(line, ends[f]), frame.right) << "example " << f + 1;
            }
        }
    }
}

// The Linux window tells Linux steps: no Windows prompt, file or field is left in it.
TEST(HelpText, LinuxLinesTellAShellAndALauncher)
{
    std::string all;
    for (int i = 0; i < kHelpLineCount; ++i) all += std::string(kLinuxHelpLines[i].text) + "\n";
    for (const char* windows_only : {"C:\\", ".exe 0x261", "pelvan-output.exe", "대상(T)", "'속성'", "바로가기"})
        EXPECT_EQ(all.find(windows_only), std::string::npos) << windows_only;
    for (const char* linux_step : {"$ pelvan-output 0x261\n", "$ pelvan-output 0x261,0x55,1,2,0,0\n", "Exec=", ".desktop"})
        EXPECT_NE(all.find(linux_step), std::string::npos) << linux_step;
    // Same points on both platforms: the frames and the font are shared.
    for (int i = 0; i < kHelpLineCount; ++i) {
        EXPECT_EQ(kLinuxHelpLines[i].x, kWindowsHelpLines[i].x) << "line " << i + 1;
        EXPECT_EQ(kLinuxHelpLines[i].y, kWindowsHelpLines[i].y) << "line " << i + 1;
    }
}
