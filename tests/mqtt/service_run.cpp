/*
 * Runs the service under test and bounds the wait for its end by kEndSeconds, so that a process
 * that runs on is killed and reported as 124 instead of holding up the suite.
 */
#include "service_run.h"

#include <signal.h>

#include <gtest/gtest.h>

namespace {

// Longer than any stop the service makes (at most 10 s with MQTT), shorter
// than a test's own limit.
constexpr double kEndSeconds = 100;

ServeStart in_testbed(HidrawTestbed& testbed, const std::string& folder)
{
    ServeStart how;
    how.testbed = &testbed;
    how.log_path = folder + "/service.log";
    return how;
}

}  // namespace

ServiceRun::ServiceRun(HidrawTestbed& testbed, const std::vector<std::string>& arguments, const std::string& folder)
    : ServeProcess(arguments, in_testbed(testbed, folder))
{
}

void ServiceRun::start()
{
    const bool listening = ServeProcess::start();
    // A process that has already ended passes too, so a test of a refused start can go on to
    // wait() for its status.
    ASSERT_TRUE(listening || ServeProcess::wait(0) >= 0) << "pelvan-serve did not start:\n" << log();
}

int ServiceRun::wait()
{
    const int status = ServeProcess::wait(kEndSeconds);
    if (status >= 0) return status;
    kill();
    return 124;
}

int ServiceRun::stop()
{
    const int status = ServeProcess::stop(SIGTERM, kEndSeconds);
    if (status >= 0) return status;
    kill();
    return 124;
}
