#include "service_control.h"

#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <cstring>
#include <vector>

#include "log_sink.h"
#include "windows_text.h"

namespace {

const wchar_t kServiceName[] = L"pelvan-serve";
const char kServiceWord[] = "--service";

// How long the manager is told a start or a stop may take: the MQTT client
// may carry out what it took for up to 10 s.
constexpr DWORD kStartHintMs = 10000;
constexpr DWORD kStopHintMs = 15000;

ServiceCommand started;  // what main was given, for the service's thread
int (*serve_function)(int, char**) = nullptr;
int serve_status = 0;

SERVICE_STATUS_HANDLE status_handle = nullptr;
SERVICE_STATUS status{};
CRITICAL_SECTION status_lock;

// Set by a stop (kept set), a reload (taken by one wait), and once serve has
// returned (the console's close waits for it).
HANDLE stop_event = nullptr;
HANDLE reload_event = nullptr;
HANDLE finished_event = nullptr;
const char* stop_reason = "a stop";

void report(DWORD state, DWORD hint_ms, DWORD exit_status = 0)
{
    if (status_handle == nullptr) return;
    EnterCriticalSection(&status_lock);
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN | SERVICE_ACCEPT_PARAMCHANGE : 0;
    status.dwWin32ExitCode = exit_status == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    status.dwServiceSpecificExitCode = exit_status;
    status.dwWaitHint = hint_ms;
    status.dwCheckPoint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : status.dwCheckPoint + 1;
    SetServiceStatus(status_handle, &status);
    LeaveCriticalSection(&status_lock);
}

void ask_to_stop(const char* why)
{
    stop_reason = why;
    SetEvent(stop_event);
}

DWORD WINAPI on_control(DWORD control, DWORD, void*, void*)
{
    switch (control) {
    case SERVICE_CONTROL_STOP:
    case SERVICE_CONTROL_SHUTDOWN:
        report(SERVICE_STOP_PENDING, kStopHintMs);
        ask_to_stop(control == SERVICE_CONTROL_STOP ? "a stop from the service manager" : "Windows shutting down");
        return NO_ERROR;
    case SERVICE_CONTROL_PARAMCHANGE:
        SetEvent(reload_event);
        return NO_ERROR;
    case SERVICE_CONTROL_INTERROGATE:
        return NO_ERROR;
    default:
        return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

BOOL WINAPI on_console(DWORD event)
{
    switch (event) {
    case CTRL_C_EVENT: ask_to_stop("Ctrl+C"); return TRUE;
    case CTRL_BREAK_EVENT: ask_to_stop("Ctrl+Break"); return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        // Windows ends the process when this returns (after 5 s at most):
        // the stop is carried out here.
        ask_to_stop(event == CTRL_CLOSE_EVENT ? "the console closing" : "the session ending");
        WaitForSingleObject(finished_event, 4500);
        return TRUE;
    default: return FALSE;
    }
}

void make_events()
{
    InitializeCriticalSection(&status_lock);
    stop_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    reload_event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    finished_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

// ProgramData as Windows keeps it: a service's environment need not name it
// (under Wine it says C:\users\Public there).
std::wstring data_folder_wide()
{
    wchar_t folder[MAX_PATH] = {};
    DWORD size = sizeof folder;
    std::wstring base = L"C:\\ProgramData";
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList", L"ProgramData",
                     RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ, nullptr, folder, &size) == ERROR_SUCCESS &&
        folder[0] != L'\0')
        base = folder;
    return base + L"\\pelvan-serve";
}

// The service's folder, for its log and state: full control for SYSTEM and
// Administrators, reading for users (the log); nothing given to others
// through ProgramData's inherited entries.
bool make_data_folder(std::string& error)
{
    const std::wstring folder = data_folder_wide();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;GRGX;;;BU)",
                                                              SDDL_REVISION_1, &descriptor, nullptr)) {
        error = "cannot describe the folder's access: " + windows_error_text(GetLastError());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool made = CreateDirectoryW(folder.c_str(), &attributes) || GetLastError() == ERROR_ALREADY_EXISTS;
    if (!made) error = "cannot make " + utf8_text(folder.c_str()) + ": " + windows_error_text(GetLastError());
    LocalFree(descriptor);
    return made;
}

// One argument as Windows' command-line rules read it back.
std::wstring quoted(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(backslashes * 2, L'\\');
    return out + L"\"";
}

std::string manager_error(const char* what, DWORD code)
{
    if (code == ERROR_ACCESS_DENIED)
        return std::string(what) + ": access denied (run the prompt as administrator)";
    if (code == ERROR_SERVICE_EXISTS) return std::string(what) + ": it is installed already (--remove-service first)";
    if (code == ERROR_SERVICE_DOES_NOT_EXIST) return std::string(what) + ": it is not installed";
    if (code == ERROR_SERVICE_MARKED_FOR_DELETE)
        return std::string(what) + ": it is being removed; close the Services window and try again";
    return std::string(what) + ": " + windows_error_text(code);
}

void WINAPI service_main(DWORD, wchar_t**)
{
    status_handle = RegisterServiceCtrlHandlerExW(kServiceName, on_control, nullptr);
    if (status_handle == nullptr) return;
    report(SERVICE_START_PENDING, kStartHintMs);
    std::string why;
    if (!make_data_folder(why) || !log_to_file(service_data_folder() + "\\pelvan-serve.log", false, why)) {
        // No log to say why in: the manager keeps the status.
        report(SERVICE_STOPPED, 0, 1);
        return;
    }
    serve_status = serve_function(started.argc, started.argv);
    SetEvent(finished_event);
    report(SERVICE_STOPPED, 0, static_cast<DWORD>(serve_status));
}

// The program's arguments in UTF-8, and the array that points into them,
// for the life of the process (a reload reads them again).
std::vector<std::string> utf8_arguments;
std::vector<char*> utf8_argv;

// From the wide command line: argv holds the arguments in the ANSI code
// page, which has no letters for most names outside its language (a Korean
// user's folder on an English Windows). Left as they are if it cannot be split.
void read_wide_arguments(int& argc, char**& argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return;
    for (int i = 0; i < count; ++i) utf8_arguments.push_back(utf8_text(wide[i]));
    LocalFree(wide);
    for (std::string& argument : utf8_arguments) utf8_argv.push_back(&argument[0]);
    utf8_argv.push_back(nullptr);
    argc = count;
    argv = utf8_argv.data();
}

}  // namespace

ServiceCommand read_service_command(int argc, char** argv)
{
    read_wide_arguments(argc, argv);
    ServiceCommand command;
    command.argc = argc;
    command.argv = argv;
    if (argc < 2) return command;
    const char* word = argv[1];
    if (std::strcmp(word, "--install-service") == 0)
        command.action = ServiceAction::install;
    else if (std::strcmp(word, "--remove-service") == 0)
        command.action = ServiceAction::remove;
    else if (std::strcmp(word, kServiceWord) == 0)
        command.under_manager = true;
    else
        return command;
    // The program's name, then the options after the word.
    argv[1] = argv[0];
    command.argc = argc - 1;
    command.argv = argv + 1;
    return command;
}

bool install_service(const ServiceCommand& command, std::string& error)
{
    wchar_t program[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        error = "cannot tell where this program is: " + windows_error_text(GetLastError());
        return false;
    }
    std::wstring line = quoted(program) + L" " + wide_text(kServiceWord);
    for (int i = 1; i < command.argc; ++i) line += L" " + quoted(wide_text(command.argv[i]));
    if (!make_data_folder(error)) return false;

    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE);
    if (manager == nullptr) {
        error = manager_error("cannot open the service manager", GetLastError());
        return false;
    }
    // LocalSystem: the token file is readable by SYSTEM and Administrators alone.
    // SERVICE_START: failure actions that restart need it.
    const SC_HANDLE service = CreateServiceW(manager, kServiceName, L"pelvan-serve (warning light over HTTP and MQTT)",
                                             SERVICE_CHANGE_CONFIG | SERVICE_START, SERVICE_WIN32_OWN_PROCESS,
                                             SERVICE_AUTO_START,
                                             SERVICE_ERROR_NORMAL, line.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    if (service == nullptr) {
        error = manager_error("cannot install the service pelvan-serve", GetLastError());
        CloseServiceHandle(manager);
        return false;
    }
    wchar_t description[] = L"Switches the USB warning light for requests over HTTP and MQTT.";
    SERVICE_DESCRIPTIONW text{description};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, &text);
    // Started again 5 s after it fails, as systemd's Restart=on-failure: when
    // the process ends without saying it stopped, and (the flag) when it
    // stops with an exit code other than 0 (run_service reports serve's).
    SC_ACTION restart[] = {{SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}};
    SERVICE_FAILURE_ACTIONSW actions{86400, nullptr, nullptr, 3, restart};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &actions);
    SERVICE_FAILURE_ACTIONS_FLAG on_error_exits{TRUE};
    ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &on_error_exits);
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return true;
}

bool remove_service(std::string& error)
{
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    if (manager == nullptr) {
        error = manager_error("cannot open the service manager", GetLastError());
        return false;
    }
    const SC_HANDLE service = OpenServiceW(manager, kServiceName, SERVICE_STOP | SERVICE_QUERY_STATUS | DELETE);
    if (service == nullptr) {
        error = manager_error("cannot remove the service pelvan-serve", GetLastError());
        CloseServiceHandle(manager);
        return false;
    }
    // Stopped first, so that no copy keeps the light after the removal.
    SERVICE_STATUS now{};
    if (QueryServiceStatus(service, &now) && now.dwCurrentState != SERVICE_STOPPED) {
        ControlService(service, SERVICE_CONTROL_STOP, &now);
        for (int waited = 0; waited < 200 && QueryServiceStatus(service, &now) && now.dwCurrentState != SERVICE_STOPPED;
             ++waited)
            Sleep(100);
    }
    const bool removed = DeleteService(service) != 0;
    if (!removed) error = manager_error("cannot remove the service pelvan-serve", GetLastError());
    CloseServiceHandle(service);
    CloseServiceHandle(manager);
    return removed;
}

int run_service(const ServiceCommand& command, int (*serve)(int argc, char** argv))
{
    make_events();
    if (!command.under_manager) {
        // In a console: the log goes to standard error, and to the service's
        // log file when this user may write there.
        std::string why;
        log_to_file(service_data_folder() + "\\pelvan-serve.log", true, why);
        serve_status = serve(command.argc, command.argv);
        SetEvent(finished_event);
        return serve_status;
    }
    started = command;
    serve_function = serve;
    wchar_t name[] = L"pelvan-serve";
    SERVICE_TABLE_ENTRYW table[] = {{name, service_main}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        const std::string why = "--service is for the service manager (" + windows_error_text(GetLastError()) +
                                "); run without it in a console";
        write_log_line(why.c_str());
        return 1;
    }
    return serve_status;
}

void prepare_stop_and_reload()
{
    if (status_handle == nullptr) SetConsoleCtrlHandler(on_console, TRUE);
}

void report_running()
{
    report(SERVICE_RUNNING, 0);
}

ServiceEvent wait_for_stop_or_reload(const char** why)
{
    HANDLE events[] = {stop_event, reload_event};
    const DWORD woke = WaitForMultipleObjects(2, events, FALSE, INFINITE);
    if (woke == WAIT_OBJECT_0 + 1) {
        *why = "paramchange";
        return ServiceEvent::reload;
    }
    *why = stop_reason;
    return ServiceEvent::stop;
}

void report_stopping(unsigned seconds)
{
    report(SERVICE_STOP_PENDING, seconds * 1000);
}

std::string service_data_folder()
{
    return utf8_text(data_folder_wide().c_str());
}
