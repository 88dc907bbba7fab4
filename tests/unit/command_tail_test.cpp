// Cutting the program name and the white space behind it from a command line.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>
#include <cstdlib>

#include "fakes/korean_code_page.h"
#include "request/command_tail.h"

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

std::string tail_of_arguments(std::vector<const char*> arguments)
{
    char* storage = nullptr;
    std::string tail = command_tail_of_arguments(static_cast<int>(arguments.size()),
                                                 const_cast<char**>(arguments.data()), &storage);
    std::free(storage);
    return tail;
}

TEST(Arguments, AreJoinedWithSingleSpacesAfterLeadingBlanks)
{
    EXPECT_EQ(tail_of_arguments({"pelvan-output", "", " \t", "0x261", ",1,2"}), "0x261 ,1,2");
    EXPECT_EQ(tail_of_arguments({"pelvan-output", "0x261", "", "1 "}), "0x261  1 ");
    EXPECT_EQ(tail_of_arguments({"pelvan-output"}), "");
    EXPECT_EQ(tail_of_arguments({"pelvan-output", " \t", ""}), "");
}

}  // namespace
