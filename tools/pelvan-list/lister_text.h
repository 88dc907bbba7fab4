// pelvan-list's words in the user's language, and where they go.
//
// Messages are written in English in the code, marked with _(), and looked up
// in the Korean catalogue (po/ko.po): on Linux through gettext, under the
// locale (LANG=ko_KR.UTF-8 gives Korean), on Windows in the catalogue built
// into the program, when the user's display language is Korean. Anything else
// gives the English text.
#pragma once

// Chooses the language; call once, before any message.
void start_lister_text();

// The message `english` in the user's language.
const char* translate(const char* english) __attribute__((format_arg(1)));
#define _(english) translate(english)

// Formats a message and writes it to standard output (print_text) or
// standard error (print_error) so that it shows right there: in the locale's
// character set on Linux; on Windows in UTF-16 to a console, whatever its code
// page, and in the ANSI code page to a pipe or a file, with CRLF line ends.
void print_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
void print_error(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes out what standard output still holds; false when any of it could not
// be written (a full disk, a closed pipe). Call once, after the last message.
bool finish_lister_text();
