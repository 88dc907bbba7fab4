// How pelvan-serve is started, stopped and told to reload, apart from the
// platform. Linux: signals (SIGTERM and SIGINT stop, SIGHUP reloads; systemd
// runs it). Windows: in a console, Ctrl+C, Ctrl+Break or the console closing
// stop it; registered with --install-service, the service control manager
// starts it, stops it (stop, shutdown) and reloads it (paramchange).
//
// serve_main's order: read_service_command; install or remove and return, or
// run_service(command, serve), where serve calls prepare_stop_and_reload
// before its first thread, report_running once it listens, then
// wait_for_stop_or_reload in a loop, and report_stopping when it stops.
#pragma once

#include <string>

enum class ServiceAction { serve, install, remove };

struct ServiceCommand {
    ServiceAction action = ServiceAction::serve;
    bool under_manager = false;  // Windows: started by the service control manager
    // The serving options alone: the program's name, then what follows the
    // service's own word (--install-service, --service) if any.
    int argc = 0;
    char** argv = nullptr;
};

// Windows: a first argument --install-service, --remove-service or --service
// (the word the installed command line starts with) says what to do; the
// arguments are read again from the wide command line, in UTF-8 as every
// file name the service opens (argv has them in the ANSI code page).
// Linux: always serve, with argc and argv as they are.
ServiceCommand read_service_command(int argc, char** argv);

// Windows: registers the service pelvan-serve (own process, LocalSystem,
// started at boot) to run this program with the command's options, and makes
// its folder (service_data_folder). Check the options first: they are not
// read here. False with one line in `error`; Linux: always false.
bool install_service(const ServiceCommand& command, std::string& error);
// Windows: stops the service if it runs and removes it. False with one line.
bool remove_service(std::string& error);

// Runs serve(argc, argv) with the command's options and returns its status:
// at once in a console or on Linux; under the manager in the service's
// thread, with start pending reported before and stopped (with the status)
// after. Windows: the log goes to pelvan-serve.log in service_data_folder,
// and in a console to standard error as well.
int run_service(const ServiceCommand& command, int (*serve)(int argc, char** argv));

// Before any thread starts. Linux: SIGTERM, SIGINT, SIGHUP, SIGUSR1 and
// SIGUSR2 are blocked in every thread to come (they reach
// wait_for_stop_or_reload alone), SIGPIPE and stray signals are ignored.
// Windows, in a console: Ctrl+C, Ctrl+Break and the close are handled.
void prepare_stop_and_reload();

// The service listens: Windows tells the manager it runs (accepting stop,
// shutdown and paramchange). Nothing on Linux.
void report_running();

enum class ServiceEvent { stop, reload };
// Waits for the next stop or reload; `why` names what came, for the log
// ("SIGTERM", "Ctrl+C", "a stop from the service manager", ...). Linux logs
// and passes over SIGUSR1 and SIGUSR2 as before.
ServiceEvent wait_for_stop_or_reload(const char** why);

// Stopping: Windows tells the manager stop pending, done within `seconds`.
void report_stopping(unsigned seconds);

// Windows: %ProgramData%\pelvan-serve, where the installed service keeps its
// state and log (in UTF-8). Linux: "" (systemd's StateDirectory, or the option).
std::string service_data_folder();
