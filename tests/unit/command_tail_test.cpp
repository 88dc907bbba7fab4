// Cutting the program name and the white space behind it from a command line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "frontend/command_tail.h"

namespace {

struct LineCase {
    const char* line;
    const char* tail;
};

void PrintTo(const LineCase& row, std::ostream* out) { *out << '"' << row.line << '"'; }

class CommandLine : public testing::TestWithParam<LineCase> {};

TEST_P(CommandLine, GivesTheTailOfAKoreanWindowsCommandLine)
{
    std::string line = GetParam().line;
    EXPECT_STREQ(command_tail_of_line(line.data(), is_cp949_lead_byte), GetParam().tail);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    testing::Values(
        LineCase{"C:\\User\\pelvan-output.exe 0x261", "0x261"},
        LineCase{"\"C:\\........output.exe\" 0x261", "0x261"},
        LineCase{"\"C:\\Program Files\\pelvan output.exe\"   0x261,0x55,1,2,0,0", "0x261,0x55,1,2,0,0"},
        LineCase{"\"C:\\Program Files\\pelvan output.exe\"0x261", "0x261"},
        LineCase{"pelvan-output.exe", ""},
        LineCase{"pelvan-output.exe  \t ", ""},
        LineCase{"\"pelvan-output.exe\"", ""},
        // 0xB0 0x22 is one double-byte character whose second byte is a double quote.
        LineCase{"\"C:\\\xb0\"\\x.exe\" 0x261", "0x261"},
        // Unquoted: bytes of 0x80 and above belong to the name, also 0xA0.
        LineCase{"C:\\\xb0\xa1\xa0x.exe 0x261", "0x261"},
        // An unclosed quote takes the whole line.
        LineCase{"\"C:\\pelvan output.exe 0x261", ""},
        // A lead byte at the very end does not run past the terminator.
        LineCase{"\"C:\\x\xb0", ""},
        LineCase{"prog\x01\x1f\x20\t0x261 ", "0x261 "},
        LineCase{"prog 0x261 \"quoted\" ", "0x261 \"quoted\" "}));

TEST(Arguments, AreJoinedWithSingleSpacesAfterLeadingBlanks)
{
    char program[] = "pelvan-output", empty[] = "", blank[] = " \t", first[] = "0x261", second[] = ",1,2";
    char* with_request[] = {program, empty, blank, first, second};
    EXPECT_EQ(command_tail_of_arguments(5, with_request), "0x261 ,1,2");
    char* alone[] = {program};
    EXPECT_EQ(command_tail_of_arguments(1, alone), "");
    char* blanks[] = {program, blank, empty};
    EXPECT_EQ(command_tail_of_arguments(3, blanks), "");
}

}  // namespace
