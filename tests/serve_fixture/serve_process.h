// One pelvan-serve process started by a test, for the serve and MQTT suites
// alike: the program under test with the test's arguments, its standard
// error in a log file, known by its process id so that a test can stop,
// kill, pause and resume that process alone. It ends with the suite, should
// the suite die first.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

class HidrawTestbed;

// The service built with the suite, or the one PELVAN_SERVE_PROGRAM names
// (under PELVAN_PROGRAM_EMULATOR, as program_under_test.h says).
std::string serve_program();

struct ServeStart {
    // Settled once the process has ended, so that every write it made is
    // among the testbed's records when stop() or wait() returns.
    HidrawTestbed* testbed = nullptr;
    // Where the log goes, kept over every start; empty: a temporary file,
    // removed with the process.
    std::string log_path;
    // Passed as descriptor 3, with LISTEN_FDS=1 and LISTEN_PID its own, as
    // systemd passes a socket; -1: none.
    int listening_socket = -1;
};

class ServeProcess {
public:
    // `arguments` follow the program's name (serve_program()).
    ServeProcess(const std::vector<std::string>& arguments, const ServeStart& how = {});
    ~ServeProcess();  // SIGKILL if it still runs
    ServeProcess(const ServeProcess&) = delete;
    ServeProcess& operator=(const ServeProcess&) = delete;

    // Starts it and waits up to 20 s (deadline_seconds) until it logs where it listens
    // ("started, listening on ADDRESS:PORT"); false when it did not (it
    // ended, and wait() gives its status, or it is still starting).
    bool start();
    // Whether the last start listened; its first address and port.
    bool started() const { return port_ != 0; }
    int port() const { return port_; }
    // "http://ADDRESS:PORT" + path.
    std::string url(const std::string& path) const;
    // The process id of the last start (kept once it has ended).
    pid_t pid() const { return pid_; }

    // Sends `signal` and waits up to `seconds`: the exit status (128 + signal
    // when killed), or -1 when it still runs; how long it took in `took`.
    int stop(int signal, double seconds, double* took = nullptr);
    // Waits up to `seconds` for its end without a signal: its exit status, or -1.
    int wait(double seconds);
    void kill();    // SIGKILL, and waits for the end
    void pause();   // SIGSTOP
    void resume();  // SIGCONT

    // What it has logged so far, over all its starts.
    std::string log() const;
    // Waits up to `seconds` until `part` is in the log: a line logged with an
    // answer may reach the log after the answer reaches the client.
    bool log_shows(const std::string& part, double seconds = 5) const;

private:
    std::vector<std::string> argv_;
    ServeStart how_;
    bool own_log_;
    pid_t pid_ = -1;
    bool running_ = false;
    int status_ = -1;
    std::string host_;
    int port_ = 0;
};
