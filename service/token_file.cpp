/*
 * Takes the raw bytes from read_private_file, drops the line ends after them, checks length and
 * characters, and assigns `token` only when every check has passed, so a failed call leaves the
 * caller's old value.
 */
#include "token_file.h"

#include "token_file_access.h"

namespace {

constexpr std::size_t kMinTokenLength = 16;
constexpr std::size_t kMaxTokenLength = 4096;

}  // namespace

bool read_token_file(const std::string& path, std::string& token, std::string& error)
{
    // One byte past the longest token and its line end tells a longer one apart.
    std::string content;
    if (!read_private_file(path, "token file", kMaxTokenLength + 2, content, error)) return false;
    const char* buffer = content.data();
    std::size_t length = content.size();
    while (length > 0 && (buffer[length - 1] == '\n' || buffer[length - 1] == '\r')) --length;
    if (length > kMaxTokenLength) {
        error = "the token in " + path + " is longer than 4096 characters";
        return false;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (buffer[i] <= 0x20 || buffer[i] >= 0x7F) {
            error = "the token in " + path + " holds a blank or a byte that is not printable ASCII";
            return false;
        }
    }
    // An empty file, or one holding line ends alone, arrives here with length 0 and is refused as
    // too short.
    if (length < kMinTokenLength) {
        error = "the token in " + path + " is shorter than 16 characters";
        return false;
    }
    token.assign(buffer, length);
    return true;
}
