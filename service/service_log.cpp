#include "service_log.h"

#include <cstdarg>
#include <cstdio>

void log_line(const char* format, ...)
{
    char line[1024];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    // One write per line, so that lines from two threads never mix.
    std::fprintf(stderr, "pelvan-serve: %s\n", line);
}

std::string log_safe(const std::string& text)
{
    constexpr std::size_t kShown = 200;
    std::string safe;
    for (std::size_t i = 0; i < text.size() && i < kShown; ++i) {
        const unsigned char byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
            safe += static_cast<char>(byte);
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            safe += escaped;
        }
    }
    if (text.size() > kShown) safe += "...";
    return safe;
}
