// help_text_cp949_check: the Windows program holds every text it shows in code
// page 949. Reads the zero-terminated byte strings out of a built .exe, decodes
// each from code page 949, and looks for the 13 lines of the help text table
// among them; none of them may be left in UTF-8. The font's face name is held
// in UTF-16 alone (zero-terminated), which every Windows reads alike: neither
// in code page 949, which only a Korean Windows would read right, nor in UTF-8.
//
// Usage: help_text_cp949_check PROGRAM.exe
// Exit status 0 when every text is found, 1 otherwise, 2 on errors.
#include <iconv.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "ui/help_text.h"

namespace {

// The text of `bytes` in code page 949, as UTF-8; empty when it is not valid there.
std::string decode_cp949(const std::string& bytes)
{
    iconv_t convert = iconv_open("UTF-8", "CP949");
    if (convert == reinterpret_cast<iconv_t>(-1)) return {};
    std::string out(bytes.size() * 3 + 1, '\0');
    char* in_at = const_cast<char*>(bytes.data());
    char* out_at = out.data();
    std::size_t in_left = bytes.size(), out_left = out.size();
    const bool ok = iconv(convert, &in_at, &in_left, &out_at, &out_left) != static_cast<std::size_t>(-1);
    iconv_close(convert);
    if (!ok || in_left != 0) return {};
    out.resize(out.size() - out_left);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: help_text_cp949_check PROGRAM.exe\n", stderr);
        return 2;
    }
    FILE* file = std::fopen(argv[1], "rb");
    if (file == nullptr) {
        std::perror(argv[1]);
        return 2;
    }
    std::string image;
    char block[65536];
    for (std::size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) image.append(block, got);
    std::fclose(file);

    // Every zero-terminated run of bytes that decodes, with each of its
    // suffixes that starts a character (the run may begin with other data).
    std::set<std::string> decoded;
    for (std::size_t start = 0, end; start < image.size(); start = end + 1) {
        end = image.find('\0', start);
        if (end == std::string::npos) end = image.size();
        const std::string run = image.substr(start, end - start);
        for (std::size_t from = 0; from + 4 <= run.size(); ++from) {
            const std::string text = decode_cp949(run.substr(from));
            if (!text.empty()) {
                decoded.insert(text);
                break;
            }
        }
    }

    int missing = 0;  // faults: texts not found, and texts held in UTF-8
    auto expect = [&](const char* text, const std::string& name) {
        if (decoded.count(text) == 0) {
            std::printf("not found in code page 949: %s \"%s\"\n", name.c_str(), text);
            ++missing;
        }
    };
    for (int index = 0; index < kHelpLineCount; ++index) expect(kWindowsHelpLines[index].text, "line " + std::to_string(index + 1));
    // The face name, zero-terminated, in UTF-16LE (Windows' byte order).
    std::string face_utf16;
    for (const char16_t unit : kHelpFaceUtf16) {
        face_utf16 += static_cast<char>(unit & 0xFF);
        face_utf16 += static_cast<char>(unit >> 8);
    }
    if (image.find(face_utf16) == std::string::npos) {
        std::puts("the face name is not held in UTF-16");
        ++missing;
    }
    if (decoded.count(kHelpFace) != 0) {
        std::puts("the face name is held in code page 949");
        ++missing;
    }

    // The UTF-8 forms must not be in the program at all.
    for (int index = 0; index < kHelpLineCount; ++index)
        if (image.find(kWindowsHelpLines[index].text) != std::string::npos) {
            std::printf("line %d is held in UTF-8\n", index + 1);
            ++missing;
        }
    if (image.find(kHelpFace) != std::string::npos) {
        std::puts("the face name is held in UTF-8");
        ++missing;
    }

    std::printf("%s: %d faults in the %d texts of %s\n", missing ? "FAILED" : "ok", missing, kHelpLineCount + 1,
                argv[1]);
    return missing ? 1 : 0;
}
