/*
 * Does the same file work through the Win32 calls, with names converted to wide text on the way
 * in. A replacement is written and flushed under a neighbouring name, closed, then moved over the
 * target in one step. Failure texts come from the thread's last error, which has to be read before
 * another call changes it.
 */
#include "durable_file.h"

#include <windows.h>

#include "windows_text.h"

namespace {

std::string failure(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + windows_error_text(GetLastError());
}

}  // namespace

// Windows cannot flush a folder; MOVEFILE_WRITE_THROUGH returns only once
// the rename is on the disk.
bool replace_file_durably(const std::string&, const std::string& path, const std::string& text, std::string& error)
{
    const std::string fresh = path + ".new";
    const std::wstring fresh_wide = wide_text(fresh);
    // Share mode 0 keeps others from opening the file while it is written; CREATE_ALWAYS empties
    // one left from an earlier attempt.
    const HANDLE file = CreateFileW(fresh_wide.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    bool done = file != INVALID_HANDLE_VALUE;
    if (!done) error = failure("cannot create", fresh);
    DWORD written = 0;
    // The count is compared as well, so a write that succeeds but falls short is a failure.
    if (done && !(done = WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
                         written == text.size()))
        error = failure("cannot write", fresh);
    if (done && !(done = FlushFileBuffers(file) != 0)) error = failure("cannot flush", fresh);
    // The close has to come before the move: the handle shares nothing, so the file cannot be
    // renamed while it is open. As `done` guards it, an earlier error's text is kept.
    if (file != INVALID_HANDLE_VALUE && !CloseHandle(file) && done) {
        error = failure("cannot close", fresh);
        done = false;
    }
    if (done && !(done = MoveFileExW(fresh_wide.c_str(), wide_text(path).c_str(),
                                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0))
        error = failure("cannot rename over", path);
    // Only a file this call managed to create is deleted.
    if (!done && file != INVALID_HANDLE_VALUE) DeleteFileW(fresh_wide.c_str());
    return done;
}

bool read_whole_file(const std::string& path, std::size_t max_bytes, std::string& text, bool& found, std::string& error)
{
    found = false;
    // Others may read the file meanwhile but not write to it; if somebody already has it open for
    // writing, this open fails.
    const HANDLE file = CreateFileW(wide_text(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD why = GetLastError();
        // A missing folder on the way counts as a missing file, not as an error.
        if (why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND) return true;
        // Puts the code back for `failure`, which asks for the last error itself.
        SetLastError(why);
        error = failure("cannot open", path);
        return false;
    }
    found = true;
    LARGE_INTEGER size{};
    BY_HANDLE_FILE_INFORMATION facts{};
    // The checks run left to right and stop at the first that fails, so `size` is compared only
    // once it has been filled in.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &facts) ||
        (facts.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(file, &size) ||
        static_cast<unsigned long long>(size.QuadPart) > max_bytes) {
        error = path + " is not a regular file of at most " + std::to_string(max_bytes >> 20) + " MiB";
        CloseHandle(file);
        return false;
    }
    char block[65536];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, block, sizeof block, &got, nullptr)) {
            error = failure("cannot read", path);
            CloseHandle(file);
            return false;
        }
        // A successful read of zero bytes marks the end of the file.
        if (got == 0) break;
        text.append(block, got);
    }
    CloseHandle(file);
    return true;
}

bool move_file_durably(const std::string&, const std::string& from, const std::string& to, std::string& error)
{
    // MOVEFILE_REPLACE_EXISTING is left out, so a name already taken makes the move fail instead
    // of overwriting that file.
    if (!MoveFileExW(wide_text(from).c_str(), wide_text(to).c_str(), MOVEFILE_WRITE_THROUGH)) {
        error = windows_error_text(GetLastError());
        return false;
    }
    return true;
}

bool is_folder(const std::string& path)
{
    const DWORD attributes = GetFileAttributesW(wide_text(path).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the folder bit too, so it must be ruled out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}
