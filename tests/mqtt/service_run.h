// pelvan-serve inside a testbed of emulated units (serve_process.h), with its
// log in the test's folder, so that a test can stop, kill, pause and resume
// that process alone and start it again.
#pragma once

#include <string>
#include <vector>

#include "hidraw_testbed.h"
#include "serve_process.h"

class ServiceRun : public ServeProcess {
public:
    // `folder` holds its log, service.log, over all its starts.
    ServiceRun(HidrawTestbed& testbed, const std::vector<std::string>& arguments, const std::string& folder);

    // Returns once the process listens (fails the test if it did not start).
    void start();
    // SIGTERM; its exit status (128 + signal when killed, 124 when it ran on
    // for 100 s and was killed).
    int stop();
    // Waits for the end without a signal (for a service that must refuse to
    // start); 124 as for stop().
    int wait();
};
