#include "command_tail.h"

namespace {

bool is_blank_or_control(unsigned char byte) { return byte >= 0x01 && byte <= 0x20; }

}  // namespace

char* skip_tail_blanks(char* text)
{
    while (is_blank_or_control(static_cast<unsigned char>(*text))) ++text;
    return text;
}

char* command_tail_of_line(char* line, LeadByteTest is_lead_byte)
{
    char* at = line;
    if (*at == '"') {
        ++at;
        while (*at != '\0' && *at != '"') {
            // The second byte of a double-byte character may be any value, the
            // double quote included; step over it with its lead byte.
            if (is_lead_byte(static_cast<unsigned char>(*at)) && at[1] != '\0') ++at;
            ++at;
        }
        if (*at == '"') ++at;
    } else {
        while (static_cast<unsigned char>(*at) > 0x20) ++at;
    }
    return skip_tail_blanks(at);
}
