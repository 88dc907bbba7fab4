#include "service_run.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>

std::string service_program() { return PELVAN_SERVE_PROGRAM; }

ServiceRun::ServiceRun(HidrawTestbed& testbed, const std::vector<std::string>& arguments, const std::string& folder)
    : testbed_(testbed), pid_file_(folder + "/service.pid"), log_file_(folder + "/service.log")
{
    // The service ends with the suite, should the suite die first. Its log
    // goes to a file of the folder.
    argv_ = {"setpriv", "--pdeathsig", "KILL", "sh", "-c",
             "echo $$ > '" + pid_file_ + "'; exec \"$0\" \"$@\" 2>>'" + log_file_ + "'", service_program()};
    argv_.insert(argv_.end(), arguments.begin(), arguments.end());
}

ServiceRun::~ServiceRun()
{
    if (thread_.joinable()) {
        resume();
        kill();
    }
}

void ServiceRun::start()
{
    unlink(pid_file_.c_str());
    pid_ = -1;
    status_ = -1;
    thread_ = std::thread([this] {
        RunOptions options;
        options.timeout_seconds = 300;
        status_ = testbed_.run(argv_, options).at(0).status;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream file(pid_file_);
        if (file >> pid_) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(pid_, 0) << "pelvan-serve did not start";
}

std::string ServiceRun::log() const
{
    std::ifstream file(log_file_);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

int ServiceRun::wait()
{
    if (thread_.joinable()) thread_.join();
    pid_ = -1;
    return status_;
}

int ServiceRun::stop()
{
    if (pid_ > 0) ::kill(pid_, SIGTERM);
    return wait();
}

void ServiceRun::kill()
{
    if (pid_ > 0) ::kill(pid_, SIGKILL);
    wait();
}

void ServiceRun::pause()
{
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void ServiceRun::resume()
{
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}
