// Fuzzes the cutting of the command tail from a whole Korean Windows command
// line (code page 949 lead bytes).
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // A buffer of exactly the line and its terminator, so that any read past
    // the terminator is caught.
    char* line = static_cast<char*>(std::malloc(size + 1));
    std::memcpy(line, data, size);
    line[size] = '\0';
    const std::size_t length = std::strlen(line);
    char* before = static_cast<char*>(std::malloc(length + 1));
    std::memcpy(before, line, length + 1);

    const char* tail = command_tail_of_line(line, is_cp949_lead_byte);

    // The tail is a suffix of the line, which stays as it was.
    check(tail >= line && tail <= line + length);
    check(std::memcmp(line, before, length + 1) == 0);
    const std::size_t start = static_cast<std::size_t>(tail - line);
    // It never begins with white space or a control byte.
    check(!is_blank_or_control(static_cast<unsigned char>(*tail)));

    // The program name, found by walking the line character by character: a
    // quoted name ends behind its closing quote (or at the end of the line), and
    // the second byte of a double-byte character inside it is never a quote.
    std::size_t name_end = 0;
    if (line[0] == '"') {
        std::size_t at = 1;
        while (at < length && line[at] != '"') {
            const bool lead = static_cast<unsigned char>(line[at]) >= 0x81 && static_cast<unsigned char>(line[at]) <= 0xFE;
            at += lead && at + 1 < length ? 2 : 1;
        }
        name_end = at < length ? at + 1 : length;
    } else {
        while (name_end < length && static_cast<unsigned char>(line[name_end]) > 0x20) ++name_end;
    }
    // The tail starts behind the name and the bytes 0x01-0x20 that follow it, so
    // never inside the name and never on the second byte of one of its characters.
    std::size_t expected_start = name_end;
    while (is_blank_or_control(static_cast<unsigned char>(line[expected_start]))) ++expected_start;
    check(start == expected_start);

    std::free(before);
    std::free(line);
    return 0;
}
