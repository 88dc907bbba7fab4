#include "narrow_file_name.h"

#include <windows.h>

#include <cstdio>

#include "windows_text.h"

namespace {

// `wide` in the ANSI code page; false when one of its letters has no exact
// match there (a best-fit stand-in such as "a" for "ä" names another file).
bool in_ansi_code_page(const std::wstring& wide, std::string& narrow)
{
    if (GetACP() == CP_UTF8) {  // "Use Unicode UTF-8 for worldwide language support"
        narrow = utf8_text(wide.c_str());
        return true;
    }
    BOOL defaulted = FALSE;
    const int length =
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, nullptr, 0, nullptr, &defaulted);
    if (length <= 1 || defaulted) return false;
    narrow.assign(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.c_str(), -1, &narrow[0], length, nullptr, &defaulted);
    narrow.resize(static_cast<std::size_t>(length - 1));
    return defaulted == FALSE;
}

// Whether libmosquitto and OpenSSL both open the file `wide` names when given
// `narrow`: libmosquitto expands %VARIABLES% before its fopen, and OpenSSL
// opens a name that is valid UTF-8 as UTF-8 (falling back to the code page
// only when no such file is there), so such a name must decode to `wide`.
bool opened_alike(const std::string& narrow, const std::wstring& wide)
{
    char expanded[4096];
    const DWORD length = ExpandEnvironmentStringsA(narrow.c_str(), expanded, sizeof expanded);
    if (length == 0 || length > sizeof expanded || narrow != expanded) return false;
    const int units = static_cast<int>(narrow.size());
    const int decoded = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, narrow.data(), units, nullptr, 0);
    if (decoded <= 0) return true;  // not UTF-8: OpenSSL's fopen takes it in the code page too
    std::wstring as_utf8(static_cast<std::size_t>(decoded), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, narrow.data(), units, &as_utf8[0], decoded);
    return as_utf8 == wide;
}

}  // namespace

bool narrow_file_name(const std::string& path, const char* kind, std::string& name, std::string& error)
{
    const std::wstring wide = wide_text(path);
    if (in_ansi_code_page(wide, name) && opened_alike(name, wide)) return true;
    // The 8.3 short name, where the volume keeps them (often only C:, and
    // not for files made after 8.3 names were turned off): ASCII as a rule.
    const DWORD size = GetShortPathNameW(wide.c_str(), nullptr, 0);
    if (size > 0) {
        std::wstring short_path(size, L'\0');
        const DWORD length = GetShortPathNameW(wide.c_str(), &short_path[0], size);
        if (length > 0 && length < size) {
            short_path.resize(length);
            if (in_ansi_code_page(short_path, name) && opened_alike(name, short_path)) return true;
        }
    }
    char code_page[16];
    std::snprintf(code_page, sizeof code_page, "%u", GetACP());
    error = std::string("the TLS library cannot be given the ") + kind + " " + path +
            ": its name cannot be written as it is in this system's code page (" + code_page +
            ") and it has no 8.3 short name; copy it to a folder and a file named in English letters (C:\\pelvan\\ca.pem, "
            "say) and name that one";
    return false;
}
