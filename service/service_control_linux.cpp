#include "service_control.h"

#include <pthread.h>
#include <signal.h>

#include "service_log.h"

namespace {

sigset_t handled_signals;

// Signals that end a process unless it handles them, and that no one sends
// to stop a service: ignored, so that a stray one does not stop the light.
void ignore_stray_signals()
{
    for (const int stray : {SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT})
        signal(stray, SIG_IGN);
    for (int stray = SIGRTMIN; stray <= SIGRTMAX; ++stray) signal(stray, SIG_IGN);
}

}  // namespace

ServiceCommand read_service_command(int argc, char** argv)
{
    ServiceCommand command;
    command.argc = argc;
    command.argv = argv;
    return command;
}

bool install_service(const ServiceCommand&, std::string& error)
{
    error = "--install-service is for Windows; on Linux systemd runs pelvan-serve.service";
    return false;
}

bool remove_service(std::string& error)
{
    error = "--remove-service is for Windows; on Linux systemd runs pelvan-serve.service";
    return false;
}

int run_service(const ServiceCommand& command, int (*serve)(int argc, char** argv))
{
    return serve(command.argc, command.argv);
}

void prepare_stop_and_reload()
{
    // Every thread started after this inherits the mask, so the signals reach
    // sigwait alone; a client gone mid-answer is an error, not SIGPIPE.
    sigemptyset(&handled_signals);
    for (const int handled : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2}) sigaddset(&handled_signals, handled);
    pthread_sigmask(SIG_BLOCK, &handled_signals, nullptr);
    signal(SIGPIPE, SIG_IGN);
    ignore_stray_signals();
}

void report_running() {}

ServiceEvent wait_for_stop_or_reload(const char** why)
{
    for (;;) {
        int received = 0;
        if (sigwait(&handled_signals, &received) != 0) continue;
        if (received == SIGTERM || received == SIGINT) {
            *why = received == SIGTERM ? "SIGTERM" : "SIGINT";
            return ServiceEvent::stop;
        }
        if (received == SIGHUP) {
            *why = "SIGHUP";
            return ServiceEvent::reload;
        }
        log_line("%s ignored: SIGHUP reloads the settings, SIGTERM stops", received == SIGUSR1 ? "SIGUSR1" : "SIGUSR2");
    }
}

void report_stopping(unsigned) {}

std::string service_data_folder()
{
    return "";
}
