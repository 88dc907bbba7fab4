// resource_report: what Windows itself reads from a program's resources, the
// way Explorer's Properties (Details), a shortcut's Change Icon and the loader
// do. Prints key=value lines, UTF-8:
//   icons=N                         the icons Change Icon offers (ExtractIconExW)
//   icon=I size=S got=WxH           icon I drawn at S pixels, its pixels written
//                                   to FOLDER\I-S.bgra (top-down BGRA)
//   translations=0409,0412          the languages of the version details
//   LANG NAME=VALUE                 a version detail in that language
//   file_version=A.B.C.D            the fixed file version
//   run_level=L ui_access=U         the manifest as the loader reads it
//                                   (1: as invoker, 2: highest, 3: administrator)
//   supported_os=N                  the compatibility entries the manifest names
//
// Usage: resource_report PROGRAM.exe [FOLDER SIZE...]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <vector>

namespace {

// Looked up in this order for every translation, so it also fixes the order of the detail lines. A
// name that the program lacks still gets its line, with nothing after the equals sign.
const wchar_t* const kVersionNames[] = {L"CompanyName",      L"FileDescription", L"FileVersion", L"InternalName",
                                        L"LegalCopyright",   L"OriginalFilename", L"ProductName",
                                        L"ProductVersion"};

// The length -1 converts up to and including the terminator, so the UTF-8 form must fit in 1023
// bytes plus the zero. Longer text makes the conversion fail and prints as empty, not cut short.
void print_utf8(const wchar_t* text)
{
    char buffer[1024];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr) == 0) buffer[0] = '\0';
    std::fputs(buffer, stdout);
}

// Appends got=WxH to the line that report_icons has begun and leaves ending that line to it. The
// icon stays the caller's to destroy.
bool write_icon_pixels(HICON icon, int size, const wchar_t* path)
{
    // GetIconInfo hands out copies of the colour and mask bitmaps, which have to be deleted here
    // whatever happens next.
    ICONINFO info;
    if (!GetIconInfo(icon, &info)) return false;
    BITMAP bitmap;
    GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
    std::printf(" got=%ldx%ld", bitmap.bmWidth, bitmap.bmHeight);

    BITMAPINFO format = {};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = size;
    format.bmiHeader.biHeight = -size;  // top-down
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    // Rows of 32-bit pixels need no padding, so size 16 takes 16 * 16 * 4 = 1024 bytes.
    std::vector<unsigned char> pixels(static_cast<size_t>(size) * size * 4);
    HDC screen = GetDC(nullptr);
    // Returns the number of rows copied; fewer than asked for counts as a failure, and no file is
    // then written.
    const int rows = GetDIBits(screen, info.hbmColor, 0, size, pixels.data(), &format, DIB_RGB_COLORS);
    ReleaseDC(nullptr, screen);
    DeleteObject(info.hbmColor);
    DeleteObject(info.hbmMask);
    if (rows != size) return false;

    FILE* file = _wfopen(path, L"wb");
    if (file == nullptr) return false;
    const bool written = std::fwrite(pixels.data(), 1, pixels.size(), file) == pixels.size();
    // fclose comes first so that the file is closed even after a short write, and an error while
    // flushing still counts.
    return std::fclose(file) == 0 && written;
}

int report_icons(const wchar_t* program, const wchar_t* folder, int size_count, wchar_t** sizes)
{
    // Index -1 with no arrays asks for the number of icons alone and extracts none.
    const UINT count = ExtractIconExW(program, -1, nullptr, nullptr, 0);
    std::printf("icons=%u\n", count);
    int failures = 0;
    // Without a folder only the count is printed.
    for (UINT index = 0; folder != nullptr && index < count; ++index) {
        for (int s = 0; s < size_count; ++s) {
            const int size = _wtoi(sizes[s]);
            HICON icon = nullptr;
            UINT id = 0;
            std::printf("icon=%u size=%d", index, size);
            // Takes the wanted size, unlike ExtractIconExW, which gives only the system's large
            // and small ones.
            const UINT got = PrivateExtractIconsW(program, static_cast<int>(index), size, size, &icon, &id, 1, 0);
            wchar_t path[MAX_PATH];
            std::swprintf(path, MAX_PATH, L"%ls\\%u-%d.bgra", folder, index, size);
            // The order of the tests matters: the pixels are read only once there is exactly one
            // icon with a handle.
            if (got != 1 || icon == nullptr || !write_icon_pixels(icon, size, path)) {
                std::printf(" failed");
                ++failures;
            }
            if (icon != nullptr) DestroyIcon(icon);
            std::printf("\n");
        }
    }
    return failures;
}

// Returns 1 only when the version data can't be read; a missing detail is no failure. The pointers
// that VerQueryValueW gives point into data, so it must outlive their use.
int report_version(const wchar_t* program)
{
    DWORD handle = 0;
    const DWORD length = GetFileVersionInfoSizeW(program, &handle);
    std::vector<unsigned char> data(length);
    if (length == 0 || !GetFileVersionInfoW(program, 0, length, data.data())) {
        std::printf("translations=none\n");
        return 1;
    }
    // Matches the 4-byte entries of the translation table, whose size comes in bytes: 8 bytes are
    // two translations.
    struct Translation {
        WORD language;
        WORD code_page;
    };
    Translation* translations = nullptr;
    UINT size = 0;
    VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translations), &size);
    const UINT count = size / sizeof(Translation);
    std::printf("translations=");
    for (UINT t = 0; t < count; ++t) std::printf("%s%04x", t == 0 ? "" : ",", translations[t].language);
    std::printf("\n");
    for (UINT t = 0; t < count; ++t) {
        for (const wchar_t* name : kVersionNames) {
            wchar_t query[128];
            // Language 0x0409 with code page 0x04b0 gives \StringFileInfo\040904b0\FileVersion,
            // for example.
            std::swprintf(query, 128, L"\\StringFileInfo\\%04x%04x\\%ls", translations[t].language,
                          translations[t].code_page, name);
            wchar_t* value = nullptr;
            UINT value_length = 0;
            std::printf("%04x ", translations[t].language);
            print_utf8(name);
            std::printf("=");
            if (VerQueryValueW(data.data(), query, reinterpret_cast<void**>(&value), &value_length) && value_length > 0)
                print_utf8(value);
            std::printf("\n");
        }
    }
    VS_FIXEDFILEINFO* fixed = nullptr;
    // Each half packs two 16-bit numbers, high one first: 0x00010002 prints as 1.2.
    if (VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &size) && fixed != nullptr)
        std::printf("file_version=%lu.%lu.%lu.%lu\n", fixed->dwFileVersionMS >> 16, fixed->dwFileVersionMS & 0xFFFF,
                    fixed->dwFileVersionLS >> 16, fixed->dwFileVersionLS & 0xFFFF);
    return 0;
}

int report_manifest(const wchar_t* program)
{
    ACTCTXW request = {};
    request.cbSize = sizeof request;
    // Without this flag lpResourceName would be ignored.
    request.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.lpSource = program;
    // Resource 1 is where an .exe keeps the manifest for its own process.
    request.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE context = CreateActCtxW(&request);
    if (context == INVALID_HANDLE_VALUE) {
        std::printf("run_level=none\n");
        return 1;
    }
    ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION run_level = {};
    SIZE_T needed = 0;
    // The context is passed by handle, so it need not be activated. A failed query is printed but
    // does not count as a failure.
    if (QueryActCtxW(0, context, nullptr, RunlevelInformationInActivationContext, &run_level, sizeof run_level,
                     &needed))
        std::printf("run_level=%d ui_access=%lu\n", static_cast<int>(run_level.RunLevel), run_level.UiAccess);
    else
        std::printf("run_level=unreadable\n");
    // Its elements are the supportedOS entries (the struct after the count
    // has grown between Windows versions, so only the count is read).
    std::vector<unsigned char> compatibility(4096);
    // If this query fails, the supported_os line is left out and the result stays 0.
    if (QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, compatibility.data(),
                     compatibility.size(), &needed))
        std::printf("supported_os=%lu\n", *reinterpret_cast<DWORD*>(compatibility.data()));
    ReleaseActCtx(context);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fputs("usage: resource_report PROGRAM.exe [FOLDER SIZE...]\n", stderr);
        return 125;
    }
    const wchar_t* folder = argc > 2 ? argv[2] : nullptr;
    // With no sizes the count is 0, so argv + 3 is never read. All three reports run even if an
    // earlier one fails, and any failure makes the exit status 1.
    int failures = report_icons(argv[1], folder, argc > 3 ? argc - 3 : 0, argv + 3);
    failures += report_version(argv[1]);
    failures += report_manifest(argv[1]);
    return failures == 0 ? 0 : 1;
}
