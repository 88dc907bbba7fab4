// pelvan-serve run inside a testbed of emulated units, on a thread of the
// suite, and known by its process id, so that a test can stop, kill, pause
// and resume that process alone.
#pragma once

#include <sys/types.h>

#include <string>
#include <thread>
#include <vector>

#include "hidraw_testbed.h"

class ServiceRun {
public:
    // `folder` holds the file that tells the process id.
    ServiceRun(HidrawTestbed& testbed, const std::vector<std::string>& arguments, const std::string& folder);
    ~ServiceRun();
    ServiceRun(const ServiceRun&) = delete;
    ServiceRun& operator=(const ServiceRun&) = delete;

    // Returns once the process runs (fails the test if it ended at once).
    void start();
    // SIGTERM; its exit status (128 + signal when killed, 124 when the run timed out).
    int stop();
    // Waits for the end without a signal (for a service that must refuse to start).
    int wait();
    void kill();    // SIGKILL
    void pause();   // SIGSTOP
    void resume();  // SIGCONT
    pid_t pid() const { return pid_; }
    // What it has logged so far, over all its starts.
    std::string log() const;

private:
    HidrawTestbed& testbed_;
    std::vector<std::string> argv_;
    std::string pid_file_, log_file_;
    std::thread thread_;
    pid_t pid_ = -1;
    int status_ = -1;
};

// The program under test.
std::string service_program();
