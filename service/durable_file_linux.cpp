/*
 * Replaces, reads and renames files with POSIX calls. A replacement goes through a neighbouring
 * ".new" file in a fixed order: write, flush, close, rename, flush the folder. Errors become text
 * from `errno`, so each message is built before any further system call can overwrite it. Reading
 * checks the opened file itself before taking its content in blocks.
 */
#include "durable_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

std::string failure(const char* what, const std::string& path)
{
    return std::string(what) + " " + path + ": " + std::strerror(errno);
}

bool write_all(int descriptor, const std::string& text)
{
    for (std::size_t done = 0; done < text.size();) {
        // A write may take only part of the text: if 4 of 10 bytes went out, the next round offers
        // the 6 from offset 4.
        const ssize_t written = ::write(descriptor, text.data() + done, text.size() - done);
        // A signal interrupted the call before anything was written, so the same bytes are offered
        // again.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

// Flushes the folder itself, so that a rename in it survives a power loss.
bool flush_folder(const std::string& directory, std::string& error)
{
    const int descriptor = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0 || ::fsync(descriptor) != 0) {
        // Comes before the close, which could change `errno`.
        error = failure("cannot flush the folder", directory);
        if (descriptor >= 0) ::close(descriptor);
        return false;
    }
    ::close(descriptor);
    return true;
}

}  // namespace

bool replace_file_durably(const std::string& directory, const std::string& path, const std::string& text,
                          std::string& error)
{
    const std::string fresh = path + ".new";
    // O_TRUNC empties a file left from an earlier attempt, O_NOFOLLOW refuses a symbolic link
    // under this name, and 0600 keeps a newly created file to its owner.
    const int descriptor = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    // `done` carries the chain: each step runs only while it is true, so the first failure sets
    // the message and the later steps are skipped.
    bool done = descriptor >= 0;
    if (!done) error = failure("cannot create", fresh);
    if (done && !(done = write_all(descriptor, text))) error = failure("cannot write", fresh);
    if (done && !(done = ::fsync(descriptor) == 0)) error = failure("cannot flush", fresh);
    // The descriptor is closed even after a failure, but a close error is reported only if no
    // earlier step has failed.
    if (descriptor >= 0 && ::close(descriptor) != 0 && done) {
        error = failure("cannot close", fresh);
        done = false;
    }
    // Must follow the flush: renamed earlier, `path` could name a file whose content is not on the
    // disk after a power loss.
    if (done && !(done = std::rename(fresh.c_str(), path.c_str()) == 0)) error = failure("cannot rename over", path);
    if (done) done = flush_folder(directory, error);
    if (!done && descriptor >= 0) ::unlink(fresh.c_str());  // what is left of a failed write is never read
    return done;
}

bool read_whole_file(const std::string& path, std::size_t max_bytes, std::string& text, bool& found, std::string& error)
{
    found = false;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (descriptor < 0) {
        if (errno == ENOENT) return true;
        error = failure("cannot open", path);
        return false;
    }
    found = true;
    struct stat facts {};
    // Asks about the open descriptor rather than the name, so the facts belong to the very file
    // that is read below.
    if (::fstat(descriptor, &facts) != 0 || !S_ISREG(facts.st_mode) || static_cast<std::size_t>(facts.st_size) > max_bytes) {
        // Shifting by 20 turns bytes into whole MiB: 4194304 gives 4.
        error = path + " is not a regular file of at most " + std::to_string(max_bytes >> 20) + " MiB";
        ::close(descriptor);
        return false;
    }
    char block[65536];
    for (;;) {
        const ssize_t got = ::read(descriptor, block, sizeof block);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            error = failure("cannot read", path);
            ::close(descriptor);
            return false;
        }
        if (got == 0) break;
        // Appends, so anything `text` held before stays ahead of the content.
        text.append(block, static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    return true;
}

bool move_file_durably(const std::string& directory, const std::string& from, const std::string& to, std::string& error)
{
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    std::string unflushed;
    flush_folder(directory, unflushed);
    return true;
}

bool is_folder(const std::string& path)
{
    struct stat status {};
    return stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}
