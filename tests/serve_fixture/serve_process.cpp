/*
 * Forks the service with its standard error in a log file and learns from that log where it
 * listens. The constructor only fixes the command line and the log path; start() forks, then polls
 * the log until it can fill in the host and port that url() needs. stop() and kill() signal the
 * process and leave the reaping to wait(), which clears running_ and keeps the exit status for
 * later calls. The log is opened for appending, so the same object can be started again after its
 * process has ended.
 */
#include "serve_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "hidraw_testbed.h"
#include "tests/program_under_test.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string temporary_path()
{
    char path[] = "/tmp/pelvan-serve-log-XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0) close(fd);
    return path;
}

int status_of(int wait_status)
{
    if (WIFEXITED(wait_status)) return WEXITSTATUS(wait_status);
    if (WIFSIGNALED(wait_status)) return 128 + WTERMSIG(wait_status);
    return -1;
}

}  // namespace

std::string serve_program()
{
    const std::string other = environment_value("PELVAN_SERVE_PROGRAM");
    return other.empty() ? PELVAN_SERVE_PROGRAM_BUILT : other;
}

ServeProcess::ServeProcess(const std::vector<std::string>& arguments, const ServeStart& how)
    : how_(how), own_log_(how.log_path.empty())
{
    // own_log_ was set from the caller's path before this fills one in, so the destructor removes
    // only a file made here.
    if (own_log_) how_.log_path = temporary_path();
    // LISTEN_PID must name the service itself, whose pid is not known before the fork. The shell
    // puts in its own, and exec keeps it, so pid_ is the service's too. The last "sh" becomes $0,
    // which makes "$@" begin with the program.
    if (how.listening_socket >= 0) argv_ = {"sh", "-c", "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$@\"", "sh"};
    for (const std::string& word : program_command(serve_program())) argv_.push_back(word);
    argv_.insert(argv_.end(), arguments.begin(), arguments.end());
}

ServeProcess::~ServeProcess()
{
    if (running_) {
        ::kill(pid_, SIGCONT);
        ::kill(pid_, SIGKILL);
        // Waits here directly rather than through wait(), so the testbed is not touched during
        // destruction.
        waitpid(pid_, nullptr, 0);
    }
    if (own_log_) unlink(how_.log_path.c_str());
}

bool ServeProcess::start()
{
    // Everything exec needs is made before fork: the testbed's thread may
    // hold the allocator's lock at any moment.
    std::vector<char*> args;
    for (const std::string& word : argv_) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    // Only text behind this point counts below; otherwise a second start would find the address of
    // the first.
    const std::size_t logged_before = log().size();
    const int log_fd = open(how_.log_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    const pid_t parent = getpid();
    host_.clear();
    port_ = 0;
    status_ = -1;
    pid_ = fork();
    if (pid_ == 0) {
        // The kernel sends this when the thread that forked ends, so start() belongs on a thread
        // that outlives the service.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent may have died before prctl took effect, and then no signal would come; a
        // changed parent pid shows it.
        if (getppid() != parent) _exit(127);
        // A suite started in the background has SIGINT ignored, which a
        // service in its place (a shell that passes it on) could not undo.
        signal(SIGINT, SIG_DFL);
        // Must precede the dup2 onto 3, since log_fd may itself be descriptor 3.
        if (log_fd >= 0) dup2(log_fd, 2);
        if (how_.listening_socket >= 0) {
            dup2(how_.listening_socket, 3);
            // If the socket already is descriptor 3, dup2 does nothing and leaves its
            // close-on-exec flag set, so the flag is cleared here.
            fcntl(3, F_SETFD, 0);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    if (log_fd >= 0) close(log_fd);
    running_ = pid_ > 0;

    // "pelvan-serve: started, listening on ADDRESS:PORT[, ...]"
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(deadline_seconds(20)));
    while (running_ && Clock::now() < deadline) {
        const std::string text = log().substr(logged_before);
        const std::size_t at = text.find("listening on ");
        const std::size_t end = at == std::string::npos ? at : text.find_first_of(",\n (", at + 13);
        if (end != std::string::npos) {
            const std::string address = text.substr(at + 13, end - at - 13);
            // The last colon, since IPv6 addresses contain others: "[::1]:8261" gives the host
            // "[::1]", with the brackets a URL needs, and port 8261.
            const std::size_t colon = address.rfind(':');
            host_ = address.substr(0, colon);
            port_ = std::atoi(address.c_str() + colon + 1);
            return true;
        }
        // Polls once: -1 means still running, while an exit status means it ended before it
        // listened.
        if (wait(0) >= 0) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

bool ServeProcess::log_shows(const std::string& part, double seconds) const
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(deadline_seconds(seconds));
    // Searches the whole log, so a line from an earlier start or an earlier reload also matches.
    // It does not notice that the process has ended and then waits out the full time.
    while (log().find(part) == std::string::npos) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

std::string ServeProcess::url(const std::string& path) const
{
    return "http://" + host_ + ":" + std::to_string(port_) + path;
}

int ServeProcess::wait(double seconds)
{
    const auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
    while (running_) {
        int wait_status = 0;
        // A paused process is not reported here, so waiting for one runs to the deadline and gives
        // -1.
        if (waitpid(pid_, &wait_status, WNOHANG) == pid_) {
            running_ = false;
            status_ = status_of(wait_status);
            if (how_.testbed != nullptr) how_.testbed->settle();
            break;
        }
        if (Clock::now() >= deadline) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return status_;
}

int ServeProcess::stop(int signal, double seconds, double* took)
{
    // Once reaped, the pid may belong to another process, so no signal is sent. `took` is then
    // left unchanged.
    if (!running_) return status_;
    const auto started = Clock::now();
    ::kill(pid_, signal);
    const int status = wait(seconds);
    // Includes the time the testbed takes to settle, if one was given.
    if (took != nullptr) *took = std::chrono::duration<double>(Clock::now() - started).count();
    return status;
}

void ServeProcess::kill()
{
    if (!running_) return;
    ::kill(pid_, SIGKILL);
    wait(30);
}

void ServeProcess::pause()
{
    if (running_) ::kill(pid_, SIGSTOP);
}

void ServeProcess::resume()
{
    if (running_) ::kill(pid_, SIGCONT);
}

std::string ServeProcess::log() const
{
    std::ifstream in(how_.log_path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}
