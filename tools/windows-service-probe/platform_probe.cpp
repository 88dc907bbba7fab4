// Proves pelvan-serve.exe's platform parts (service/*_win32.cpp) under Wine,
// as the service will use them: a small service on libmicrohttpd that
// installs, runs under the service control manager or in a console, and
// stops; the token file's access check; a port taken by another listener.
//
//   platform_probe [--install-service | --remove-service | --service] PORT
//       serves "probe serving" on 127.0.0.1:PORT until stopped
//   platform_probe token PATH      reads PATH as the token file is read
//   platform_probe open-to-users PATH   lets BUILTIN\Users read PATH
//   platform_probe durable PATH    replaces PATH twice, reads it back
//   platform_probe machine-tag
//   platform_probe held-connection  a connection held open on a second handle
//   platform_probe reload          asks the installed service to reload (paramchange)
// Exit 0 on success, 1 with one line on standard error (as the service).
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <aclapi.h>

#include <microhttpd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "service/durable_file.h"
#include "service/listen_socket.h"
#include "service/log_sink.h"
#include "service/machine_tag.h"
#include "service/service_control.h"
#include "service/socket_api.h"
#include "service/token_file_access.h"
#include "service/windows_text.h"

namespace {

// Returns the exit code 1, so that a caller can log the line and leave with one return statement.
int fail(const std::string& message)
{
    std::string line = message;
    write_log_line(line.c_str());
    return 1;
}

// Gives the same answer to any URL and method, as none of the request's arguments is looked at.
MHD_Result answer(void*, MHD_Connection* connection, const char*, const char*, const char*, const char*, size_t*,
                  void**)
{
    // Static because MHD_RESPMEM_PERSISTENT makes the library use the buffer in place, without a
    // copy. The length passed is 14 bytes, without the closing zero.
    static const char body[] = "probe serving\n";
    MHD_Response* response =
        MHD_create_response_from_buffer(sizeof body - 1, const_cast<char*>(body), MHD_RESPMEM_PERSISTENT);
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    // Gives up only this function's reference; a queued response stays alive until the library has
    // sent it.
    MHD_destroy_response(response);
    return queued;
}

// The body of the service, handed to run_service by main. It reports that it is running only once
// the daemon has started on the listener, then blocks until a stop is asked for. A failure before
// that logs its reason and returns 1.
int serve(int argc, char** argv)
{
    if (argc != 2) return fail("usage: platform_probe [--install-service|--remove-service|--service] PORT");
    prepare_stop_and_reload();
    std::string error;
    if (!start_sockets(error)) return fail(error);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
    // Bound to the loopback address only, so other machines cannot reach the probe.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const ListenSocket socket = open_listener(reinterpret_cast<sockaddr*>(&address), sizeof address, error);
    if (socket == kNoListenSocket) return fail(std::string("cannot listen on 127.0.0.1:") + argv[1] + ": " + error);
    sockaddr_storage bound{};
    if (!listener_address(socket, bound)) return fail("the listener has no address");
    // The daemon takes over the socket that is already bound, so its own port argument stays 0. It
    // serves from an internal thread, which leaves this one free to wait for events.
    MHD_Daemon* daemon = MHD_start_daemon(MHD_USE_AUTO_INTERNAL_THREAD, 0, nullptr, nullptr, answer, nullptr,
                                          MHD_OPTION_LISTEN_SOCKET, static_cast<MHD_socket>(socket), MHD_OPTION_END);
    if (daemon == nullptr) return fail("the HTTP library could not start on the socket");
    report_running();
    std::string line = std::string("started, listening on 127.0.0.1:") + argv[1] + ", tag " + read_machine_tag();
    write_log_line(line.c_str());
    const char* why = "";
    // A reload only logs its reason and waits again; any other event ends the loop. The call sets
    // why for the log line in both cases.
    while (wait_for_stop_or_reload(&why) == ServiceEvent::reload) {
        line = std::string("reloading (") + why + ")";
        write_log_line(line.c_str());
    }
    line = std::string("stopping (") + why + ")";
    write_log_line(line.c_str());
    // Reported before MHD_stop_daemon, which returns only after the daemon's thread has ended.
    report_stopping(2);
    MHD_stop_daemon(daemon);
    close_listener(socket);
    write_log_line("stopped");
    return 0;
}

// Adds a read entry for the Users group to the file's access list in three steps: read the list,
// merge the entry, write the result. Each step runs only if the one before succeeded, so done
// holds the first error.
int open_to_users(const std::string& path)
{
    PSID users = nullptr;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    // Two subauthorities, 32 and 545, make the group's SID S-1-5-32-545; the six zeros fill the
    // unused places.
    AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS, 0, 0, 0, 0, 0, 0, &users);
    EXPLICIT_ACCESSW grant{};
    grant.grfAccessPermissions = GENERIC_READ;
    grant.grfAccessMode = GRANT_ACCESS;
    grant.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    // With TRUSTEE_IS_SID this field carries the SID pointer itself, so the cast does not make it
    // text.
    grant.Trustee.ptstrName = static_cast<wchar_t*>(users);
    PACL old_dacl = nullptr, new_dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring wide = wide_text(path);
    DWORD done = GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                       &old_dacl, nullptr, &descriptor);
    // Merges into the old list; with nullptr in its place the new list would hold this entry alone
    // and drop the existing ones.
    if (done == ERROR_SUCCESS) done = SetEntriesInAclW(1, &grant, old_dacl, &new_dacl);
    if (done == ERROR_SUCCESS)
        done = SetNamedSecurityInfoW(&wide[0], SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, new_dacl,
                                     nullptr);
    if (done != ERROR_SUCCESS) return fail("cannot open " + path + " to users: " + windows_error_text(done));
    return 0;
}

// Writes two different contents, so that reading back "second" shows that the later write replaced
// the earlier one.
int durable(const std::string& path)
{
    std::string error, text;
    bool found = false;
    // The second write is skipped if the first fails, so error tells of the write that went wrong.
    if (!replace_file_durably("", path, "first\n", error) || !replace_file_durably("", path, "second\n", error))
        return fail(error);
    // The limit passed is 1 << 20, or 1048576 bytes, far above the 7 bytes expected.
    if (!read_whole_file(path, 1 << 20, text, found, error)) return fail(error);
    if (!found || text != "second\n") return fail("read back: " + text);
    // A missing file has to count as a successful read with found set to false; both an error and
    // a found file fail the probe here.
    if (!read_whole_file(path + ".none", 1 << 20, text, found, error) || found) return fail("a missing file was found");
    std::printf("durable: replaced twice, read back\n");
    return 0;
}

// Opens the manager and the service with just the rights this needs: SERVICE_PAUSE_CONTINUE is the
// one that the paramchange control requires.
int ask_to_reload()
{
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    // A manager that did not open leaves service null, which skips the control request and ends in
    // the failure message.
    const SC_HANDLE service = manager ? OpenServiceW(manager, L"pelvan-serve", SERVICE_PAUSE_CONTINUE) : nullptr;
    SERVICE_STATUS status{};
    const bool asked = service && ControlService(service, SERVICE_CONTROL_PARAMCHANGE, &status);
    // Kept before the handles are closed, as closing them may change the last error. It is used
    // only when the request failed.
    const DWORD why = GetLastError();
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return asked ? 0 : fail("cannot ask pelvan-serve to reload: " + windows_error_text(why));
}

// As the MQTT client leaves its broker: a connection held on a second handle
// (hold_connection) stays open when the first is closed, and what the peer
// sends, then its close, come through drop_arrivals.
int held_connection()
{
    std::string error;
    if (!start_sockets(error)) return fail(error);
    const SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is still 0, so bind picks a free one. getsockname writes it back into
    // address, and the connect below uses it.
    int length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return fail("cannot listen: " + windows_error_text(WSAGetLastError()));
    const SOCKET client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    // Connects before accept is called, on the same thread: the system completes the connection
    // through the listener's backlog.
    if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return fail("cannot connect: " + windows_error_text(WSAGetLastError()));
    const SOCKET peer = accept(listener, nullptr, nullptr);
    const HeldSocket held = hold_connection(static_cast<int>(client));
    if (held == kNoHeldSocket) return fail("no second handle: " + windows_error_text(WSAGetLastError()));
    // From here on only the second handle keeps the client's side open, which is what the next
    // check relies on.
    closesocket(client);
    // The peer sees no end of the connection while the second handle lives.
    DWORD wait_ms = 300;
    setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&wait_ms), sizeof wait_ms);
    char byte = 0;
    // Only a timeout passes. A result of 0 would mean that the connection had ended, and a byte
    // would be one that nobody sent.
    if (recv(peer, &byte, 1, 0) != SOCKET_ERROR || WSAGetLastError() != WSAETIMEDOUT)
        return fail("the connection ended with its first handle");
    send(peer, "x", 1, 0);
    // Read before the peer closes, so that the byte and the close are seen as two separate
    // arrivals.
    const Arrival data = drop_arrivals(held, 2000);
    closesocket(peer);
    // A wait that brings nothing is repeated; the first other result ends the loop and is judged
    // below.
    Arrival end = drop_arrivals(held, 2000);
    while (end == Arrival::nothing) end = drop_arrivals(held, 2000);
    release_connection(held);
    closesocket(listener);
    // Judged only after the handles are released, so a failure here leaves none of them open.
    if (data != Arrival::data || end != Arrival::closed) return fail("the held connection did not read the peer's byte and close");
    std::printf("held connection: open after its first handle closed, read the peer's byte and its close\n");
    return 0;
}

}  // namespace

// The test modes are matched by name and argument count together; anything else goes to
// read_service_command. So "token" without a path is not caught here but treated as a service
// command line.
int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "token") == 0) {
        std::string content, error;
        if (!read_private_file(argv[2], "token file", 4098, content, error)) return fail(error);
        // Prints the size alone, which keeps the token itself out of the output.
        std::printf("token file read: %u bytes\n", static_cast<unsigned>(content.size()));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "open-to-users") == 0) return open_to_users(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "durable") == 0) return durable(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "reload") == 0) return ask_to_reload();
    if (argc == 2 && std::strcmp(argv[1], "held-connection") == 0) return held_connection();
    if (argc == 2 && std::strcmp(argv[1], "machine-tag") == 0) {
        std::printf("machine tag: %s\n", read_machine_tag().c_str());
        return 0;
    }
    const ServiceCommand command = read_service_command(argc, argv);
    std::string error;
    if (command.action == ServiceAction::install) {
        if (!install_service(command, error)) return fail(error);
        std::printf("installed\n");
        return 0;
    }
    if (command.action == ServiceAction::remove) {
        if (!remove_service(error)) return fail(error);
        std::printf("removed\n");
        return 0;
    }
    // Neither install nor remove, so the probe serves: run_service receives serve as the function
    // to run, and its result becomes the exit code.
    return run_service(command, serve);
}
