// The command tail of an argument vector, for the platforms whose start-up
// hands over arguments instead of a whole command line. Kept apart from
// command_tail.cpp, which the Windows program links on its own.
#include <cstdlib>
#include <cstring>

#include "command_tail.h"

char* command_tail_of_arguments(int argc, char** argv, char** storage)
{
    std::size_t size = 1;
    for (int index = 1; index < argc; ++index) size += std::strlen(argv[index]) + 1;
    *storage = static_cast<char*>(std::malloc(size));
    if (*storage == nullptr) {
        static char empty_tail[1];
        return empty_tail;
    }

    char* end = *storage;
    for (int index = 1; index < argc; ++index) {
        if (index > 1) *end++ = ' ';
        const std::size_t length = std::strlen(argv[index]);
        std::memcpy(end, argv[index], length);
        end += length;
    }
    *end = '\0';
    return skip_tail_blanks(*storage);
}
