// Fuzzes the cutting of the command tail from a whole Korean Windows command
// line (code page 949 lead bytes), by properties that hold whatever way the
// name is walked: the tail is an unchanged suffix behind a separator, a line
// made of a plain name and the tail gives the tail back, and lead bytes can
// only carry a quoted name further.
//
// Input: the command line; it ends at its first zero byte.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fakes/korean_code_page.h"
#include "request/command_tail.h"

namespace {

void check(bool holds)
{
    if (!holds) std::abort();
}

bool is_blank_or_control(unsigned char byte) { return byte >= 0x01 && byte <= 0x20; }

// A code page without double-byte characters.
bool no_lead(unsigned char) { return false; }

// A copy in a buffer of exactly its size, so that a read past its end is caught.
char* copy_of(const char* first, std::size_t first_length, const char* second)
{
    const std::size_t second_length = std::strlen(second);
    char* copy = static_cast<char*>(std::malloc(first_length + second_length + 1));
    std::memcpy(copy, first, first_length);
    std::memcpy(copy + first_length, second, second_length + 1);
    return copy;
}

// Where the tail of LINE starts, under a lead-byte test; LINE is left as it was.
std::size_t tail_start(const char* line, LeadByteTest is_lead_byte)
{
    const std::size_t length = std::strlen(line);
    char* copy = copy_of(line, length, "");
    const char* tail = command_tail_of_line(copy, is_lead_byte);
    check(tail >= copy && tail <= copy + length);
    check(std::memcmp(copy, line, length + 1) == 0);
    const std::size_t start = static_cast<std::size_t>(tail - copy);
    std::free(copy);
    return start;
}

// A line of NAME and TAIL gives TAIL back.
void check_gives_back(const char* name, const char* tail)
{
    char* line = copy_of(name, std::strlen(name), tail);
    check(std::strcmp(line + tail_start(line, is_cp949_lead_byte), tail) == 0);
    std::free(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    char* line = static_cast<char*>(std::malloc(size + 1));
    std::memcpy(line, data, size);
    line[size] = '\0';
    const std::size_t length = std::strlen(line);

    const std::size_t start = tail_start(line, is_cp949_lead_byte);
    const char* tail = line + start;
    // It never begins with white space or a control byte.
    check(!is_blank_or_control(static_cast<unsigned char>(*tail)));

    // What is cut off is the name and then only bytes 0x01-0x20; a tail that
    // is not empty stands behind such a byte or behind a quoted name's closing quote.
    std::size_t name_end = start;
    while (name_end > 0 && is_blank_or_control(static_cast<unsigned char>(line[name_end - 1]))) --name_end;
    const bool quoted = line[0] == '"';
    if (start < length) check(name_end < start || (quoted && name_end >= 2 && line[name_end - 1] == '"'));
    if (quoted) {
        // A quoted name ends at a quote behind the opening one, or runs to the end.
        check(start == length || (name_end >= 2 && line[name_end - 1] == '"'));
        // Without double-byte characters that is the first quote behind the
        // opening one; lead bytes can only carry the name further, never less far.
        const char* first_quote = std::strchr(line + 1, '"');
        const std::size_t plain_end = first_quote ? static_cast<std::size_t>(first_quote - line) + 1 : length;
        std::size_t plain_start = plain_end;
        while (is_blank_or_control(static_cast<unsigned char>(line[plain_start]))) ++plain_start;
        check(tail_start(line, no_lead) == plain_start);
        check(start >= plain_start);
        // With no lead byte before that quote, code page 949 changes nothing.
        bool lead_before = false;
        for (std::size_t at = 1; at < plain_end; ++at) lead_before |= is_cp949_lead_byte(static_cast<unsigned char>(line[at]));
        if (!lead_before) check(start == plain_start);
    } else {
        // An unquoted name holds no byte 0x01-0x20, and lead bytes do not matter to it.
        for (std::size_t at = 0; at < name_end; ++at) check(!is_blank_or_control(static_cast<unsigned char>(line[at])));
        check(tail_start(line, no_lead) == start);
    }

    // The tail behind a plain name, a quoted one, one with a blank inside its
    // quotes, or one whose double-byte character has a quote for its second
    // byte, comes back whole.
    check_gives_back("p ", tail);
    check_gives_back("\"C:\\Program Files\\p.exe\" \t", tail);
    check_gives_back("\"p\"", tail);
    check_gives_back("\"\xC7\"\xB0\xA1\" ", tail);

    std::free(line);
    return 0;
}
