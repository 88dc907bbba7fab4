/*
 * Writes the Linux lines without their coordinates, then flushes stdout before returning.
 */
#include "help_text_print.h"

#include <cstdio>

#include "help_text.h"

void print_help_text()
{
    for (const HelpLine& line : kLinuxHelpLines) {
        std::fputs(line.text, stdout);
        std::fputc('\n', stdout);
    }
    std::fflush(stdout);
}
