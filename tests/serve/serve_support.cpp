/*
 * Runs helper programs as child processes and turns what they leave in temporary files into values
 * a test can compare. curl and parallel_posts build a command line, run_to_end forks it with its
 * output going to a file, polls for its end and reads the file back. The Service constructors
 * settle the arguments and start the process at once, so a test must ask started() before it uses
 * the address. The calls share no state; the files they make for themselves are removed again,
 * while the one from temporary_file is the caller's to unlink.
 */
#include "serve_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "tests/json_validity.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A file that cannot be opened reads as empty, so callers cannot tell the two apart.
std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string temporary_path()
{
    // mkstemp writes the chosen name over the X's, so this has to be a writable array.
    char path[] = "/tmp/pelvan-serve-test-XXXXXX";
    const int fd = mkstemp(path);
    // The empty file stays behind and keeps the name reserved until a caller unlinks it.
    if (fd >= 0) close(fd);
    return path;
}

// Starts argv with stdout and stderr into the given files (-1: inherited);
// everything exec needs is made before fork, since the testbed's thread may
// hold the allocator's lock at any moment.
pid_t start_process(const std::vector<std::string>& argv, int out_fd, int err_fd)
{
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // The copies made by dup2 lose close-on-exec, so the program keeps 1 and 2 while the
        // O_CLOEXEC originals vanish at exec.
        if (out_fd >= 0) dup2(out_fd, 1);
        if (err_fd >= 0) dup2(err_fd, 2);
        execvp(args[0], args.data());
        // Not exit(), which would run the parent's exit handlers and flush its copied stdio
        // buffers a second time. 127 is the shell's status for a command it cannot find.
        _exit(127);
    }
    return pid;
}

int status_of(int wait_status)
{
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    // As a shell reports it: SIGKILL, signal 9, gives 137.
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

// Waits for `pid` up to `seconds`; its status, or -1 when it still runs.
int wait_up_to(pid_t pid, double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int wait_status = 0;
        // This reaps the child, so its pid must not be waited for or signalled afterwards. Asking
        // before the deadline is checked means that even 0 seconds polls once.
        if (waitpid(pid, &wait_status, WNOHANG) == pid) return status_of(wait_status);
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

namespace {

std::vector<std::string> listening_on_loopback(const std::vector<std::string>& arguments)
{
    std::vector<std::string> words;
    bool listens = false;
    // Compares only the first 8 characters, so "--listen=ADDR:PORT" counts as well as the separate
    // word.
    for (const std::string& word : arguments) listens |= word.compare(0, 8, "--listen") == 0;
    if (!listens) words = {"--listen", "127.0.0.1:0"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

// The descriptor stays the caller's: the child inherits its own copy at the fork, so a test may
// close it once the constructor returns.
ServeStart with_socket(int listening_socket)
{
    ServeStart how;
    how.listening_socket = listening_socket;
    return how;
}

}  // namespace

Service::Service(const std::vector<std::string>& arguments) : ServeProcess(listening_on_loopback(arguments))
{
    start();
}

Service::Service(const std::vector<std::string>& arguments, int listening_socket)
    : ServeProcess(arguments, with_socket(listening_socket))
{
    start();
}

int run_to_end(const std::vector<std::string>& argv, std::string* log, double timeout, bool with_errors)
{
    const std::string path = temporary_path();
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Both streams share one open file and thus one offset, so they append to each other instead
    // of overwriting.
    const pid_t pid = start_process(argv, fd, with_errors ? fd : null_fd);
    close(fd);
    close(null_fd);
    int status = wait_up_to(pid, timeout);
    // Killed and reaped before the file is read, so the child itself can add nothing more. 124 is
    // also what timeout(1) returns.
    if (status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        status = 124;
    }
    if (log != nullptr) *log = read_file(path);
    unlink(path.c_str());
    return status;
}

Reply curl(const std::vector<std::string>& arguments)
{
    const std::string body = temporary_path();
    const std::string headers = temporary_path();
    // Body and headers go to files of their own, which leaves only the status code on standard
    // output. curl's limit of 10 s is below the 15 s given to run_to_end, so curl normally gives
    // up by itself and still prints a code.
    std::vector<std::string> argv{"curl", "-s", "--max-time", "10", "-o", body, "-D", headers, "-w", "%{http_code}"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::string out;
    run_to_end(argv, &out, 15);
    Reply reply;
    // curl prints 000 when no answer came, which becomes 0.
    reply.status = std::atoi(out.c_str());
    reply.body = read_file(body);
    reply.headers = read_file(headers);
    unlink(body.c_str());
    unlink(headers.c_str());
    return reply;
}

std::string header_value(const Reply& reply, const std::string& name)
{
    // The added newline lets the first line match like the others, and shifts the copy by one
    // against reply.headers. For "Retry-After: 1\r\n" and "retry-after", `at` is 0, start is 12
    // and moves past the space to 13, end is 14, and the value is "1".
    std::string lowered = "\n" + reply.headers;
    for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t at = lowered.find("\n" + name + ":");
    if (at == std::string::npos) return "";
    std::size_t start = at + name.size() + 1;  // in reply.headers, just after the colon
    const std::size_t end = reply.headers.find("\r\n", start);
    while (start < end && reply.headers[start] == ' ') ++start;
    return reply.headers.substr(start, end - start);
}

std::vector<std::string> parallel_posts_command(const Service& service, const std::string& body, int count,
                                                const std::string& source)
{
    // The limit equals the number of requests so that none waits for another, and
    // --parallel-immediate prefers new connections to sharing one.
    std::vector<std::string> argv{"curl", "-s", "-Z", "--parallel-max", std::to_string(count), "--parallel-immediate"};
    for (int i = 0; i < count; ++i) {
        // --next resets these options, so each request repeats them. Without a Retry-After header
        // the line is "200 " with a trailing space, otherwise for instance "503 1". A body
        // starting with @ would be taken as a file name.
        argv.insert(argv.end(), {"-s", "-o", "/dev/null", "-w", "%{http_code} %header{retry-after}\\n", "--data-binary", body});
        if (!source.empty()) argv.insert(argv.end(), {"--interface", source});
        argv.insert(argv.end(), {service.url("/v1/request"), "--next"});
    }
    // Drops the last --next, which would begin a request without a URL; this relies on a count of
    // at least 1.
    argv.pop_back();
    return argv;
}

std::vector<std::string> parallel_posts(const Service& service, const std::string& body, int count, const std::string& source)
{
    std::string out;
    // without curl's progress meter, which -Z shows
    run_to_end(parallel_posts_command(service, body, count, source), &out, 30, false);
    std::vector<std::string> lines;
    std::istringstream text(out);
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    return lines;
}

bool is_json(const std::string& text) { return is_valid_json(text); }

std::string temporary_file(const std::string& text, unsigned mode)
{
    const std::string path = temporary_path();
    std::ofstream(path, std::ios::binary) << text;
    // chmod is not subject to the umask, so the mode is exact. It comes after the write, so a mode
    // without write permission works too.
    chmod(path.c_str(), mode);
    return path;
}

int descriptor_count(pid_t pid)
{
    DIR* folder = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (folder == nullptr) return -1;
    // Leaves out "." and ".."; the other entries are named by descriptor number.
    int count = 0;
    while (const dirent* entry = readdir(folder)) count += entry->d_name[0] != '.';
    closedir(folder);
    return count;
}

long resident_kilobytes(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, 6, "VmRSS:") == 0) return std::atol(line.c_str() + 6);
    // Reached when the process is gone or its status has no VmRSS line, as for a zombie.
    return -1;
}
