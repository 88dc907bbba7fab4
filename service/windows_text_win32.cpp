/*
 * Converts text in two calls each way, the first asking for the length and the second filling a
 * string of that size. Error codes become words from a fixed table or from Windows, with the
 * number after them.
 */
#include "windows_text.h"

#include <windows.h>

#include <cstdio>

std::wstring wide_text(const std::string& utf8)
{
    // MultiByteToWideChar fails on a length of 0, so empty text is answered here.
    if (utf8.empty()) return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &wide[0], length);
    return wide;
}

std::string utf8_text(const wchar_t* wide)
{
    // With -1 the length counts the closing null: "abc" gives 4, and the string is cut back to 3
    // at the end. A length of 1 is empty text and 0 a failure; both return an empty string.
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 1) return std::string();
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide, -1, &utf8[0], length, nullptr, nullptr);
    utf8.resize(static_cast<std::size_t>(length - 1));
    return utf8;
}

std::string windows_error_text(unsigned long code)
{
    // The socket errors a user meets at start or with the broker, in Linux's
    // words; Wine has no message texts for them.
    const char* known = nullptr;
    switch (code) {
    case 10048: known = "Address already in use"; break;
    case 10049: known = "Cannot assign requested address"; break;
    case 10013: known = "Permission denied"; break;
    case 10047: known = "Address family not supported by protocol"; break;
    case 10051: known = "Network is unreachable"; break;
    case 10054: known = "Connection reset by peer"; break;
    case 10060: known = "Connection timed out"; break;
    case 10061: known = "Connection refused"; break;
    case 10065: known = "No route to host"; break;
    default: break;
    }
    std::string words;
    if (known != nullptr) {
        words = known;
    } else {
        char buffer[256] = {};
        // No arguments are passed, so inserts such as %1 must be left as they are.
        const DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                            MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), buffer, sizeof buffer, nullptr);
        words.assign(buffer, length);
        // System messages usually end in a full stop and a line end, which would split the
        // caller's one-line error. A code without a message has length 0 and falls to "Windows
        // error".
        while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.' || words.back() == ' '))
            words.pop_back();
        if (words.empty()) words = "Windows error";
    }
    char number[24];
    std::snprintf(number, sizeof number, " (error %lu)", code);
    // 10061 gives "Connection refused (error 10061)".
    return words + number;
}
