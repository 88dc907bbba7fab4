// The command tail of an argument vector, for the platforms whose start-up
// hands over arguments instead of a whole command line. Kept apart from
// command_tail.cpp so that the Windows program, which forms its tail from the
// command line, links no std::string.
#include "command_tail.h"

std::string command_tail_of_arguments(int argc, char** argv)
{
    std::string tail;
    for (int index = 1; index < argc; ++index) {
        if (index > 1) tail += ' ';
        tail += argv[index];
    }
    std::size_t start = 0;
    while (start < tail.size() && static_cast<unsigned char>(tail[start]) >= 0x01 &&
           static_cast<unsigned char>(tail[start]) <= 0x20)
        ++start;
    return tail.substr(start);
}
