// Forming the command tail: the command line less the program name and the
// white space behind it.
#pragma once

// Tells whether a byte is the lead byte of a double-byte character in the
// system's ANSI code page.
using LeadByteTest = bool (*)(unsigned char byte);

// Cuts the program name from a whole process command line (as Windows gives it):
// a quoted name runs to the next double quote, never taking the second byte of a
// double-byte character for it; an unquoted name runs to the first byte of 0x20
// or below. Then every byte 0x01-0x20 is skipped. Returns a pointer into `line`.
char* command_tail_of_line(char* line, LeadByteTest is_lead_byte);

// Skips the bytes 0x01-0x20 at the start of `text`.
char* skip_tail_blanks(char* text);

// The tail of an argument vector: the arguments after the program name joined
// with single spaces, less the bytes 0x01-0x20 at its start. The joined text is
// stored in `*storage`, a buffer the caller frees; nullptr when no buffer could
// be had, and then the tail is empty.
char* command_tail_of_arguments(int argc, char** argv, char** storage);
