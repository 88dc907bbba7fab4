// The help text table: what both platforms' windows draw.
#include <gtest/gtest.h>

#include <cstring>

#include "ui/help_text.h"

TEST(HelpText, RepeatsLinesFourAndSevenAsElevenAndTwelve)
{
    EXPECT_STREQ(kHelpLines[10].text, kHelpLines[3].text);
    EXPECT_STREQ(kHelpLines[11].text, kHelpLines[6].text);
}

TEST(HelpText, LineTenHoldsBothExampleTargetsInsideTheFrames)
{
    const HelpLine& targets = kHelpLines[9];
    EXPECT_NE(std::strstr(targets.text, ":  C:\\User...\\pelvan-output.exe 0x261   or   \"C:\\........output.exe\" 0x261"),
              nullptr);
    for (const HelpFrame& frame : kHelpFrames) {
        EXPECT_LT(frame.top, targets.y);
        EXPECT_GT(frame.bottom, targets.y + kHelpFontHeight);
    }
}
