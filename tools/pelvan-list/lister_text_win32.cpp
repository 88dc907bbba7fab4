// pelvan-list's words on Windows: Korean from the catalogue built into the
// program when the user's display language is Korean, else English. Messages
// are held in UTF-8 and written so that they show right wherever they go: in
// UTF-16 to a console, whatever its code page, and in the ANSI code page to a
// pipe or a file. Interface paths, the one text that comes from the system
// in its ANSI code page, are ASCII (Windows makes device instance ids of
// ASCII alone), so they read the same in UTF-8.
#include <windows.h>

#include <cstdarg>
#include <cstdio>

#include "catalogue_lookup.h"
#include "lister_text.h"

namespace {

bool korean;
bool output_failed;  // some text meant for standard output was not written

// Longer messages are cut; the lister's longest is under 400 bytes.
constexpr int kMessageLimit = 2048;

// Writes UTF-8 `text` to `stream`, each "\n" as "\r\n", as text-mode output would.
void write_text(DWORD stream, const char* text)
{
    char crlf[kMessageLimit * 2];
    int length = 0;
    for (const char* at = text; *at != '\0' && length < kMessageLimit * 2 - 2; ++at) {
        if (*at == '\n') crlf[length++] = '\r';
        crlf[length++] = *at;
    }
    if (length == 0) return;

    wchar_t wide[kMessageLimit * 2];
    const int wide_length = MultiByteToWideChar(CP_UTF8, 0, crlf, length, wide, kMessageLimit * 2);
    if (wide_length <= 0) return;

    HANDLE handle = GetStdHandle(stream);
    DWORD mode, written = 0;
    bool whole = false;
    if (GetConsoleMode(handle, &mode)) {
        whole = WriteConsoleW(handle, wide, static_cast<DWORD>(wide_length), &written, nullptr) &&
                written == static_cast<DWORD>(wide_length);
    } else {
        char bytes[kMessageLimit * 4];
        const int byte_length =
            WideCharToMultiByte(CP_ACP, 0, wide, wide_length, bytes, sizeof bytes, nullptr, nullptr);
        whole = byte_length > 0 && WriteFile(handle, bytes, static_cast<DWORD>(byte_length), &written, nullptr) &&
                written == static_cast<DWORD>(byte_length);
    }
    if (!whole && stream == STD_OUTPUT_HANDLE) output_failed = true;
}

void write_formatted(DWORD stream, const char* format, va_list arguments)
{
    char text[kMessageLimit];
    std::vsnprintf(text, sizeof text, format, arguments);
    write_text(stream, text);
}

}  // namespace

void start_lister_text() { korean = PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_KOREAN; }

const char* translate(const char* english)
{
    if (!korean) return english;
    const char* korean_text = find_translation(kKoreanCatalogue, kKoreanCatalogueSize, english);
    return korean_text != nullptr ? korean_text : english;
}

void print_text(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    write_formatted(STD_OUTPUT_HANDLE, format, arguments);
    va_end(arguments);
}

bool finish_lister_text() { return !output_failed; }

void print_error(const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    write_formatted(STD_ERROR_HANDLE, format, arguments);
    va_end(arguments);
}
