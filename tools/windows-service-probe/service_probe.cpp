// Proves the cross-built service libraries on Windows: an HTTP daemon of
// libmicrohttpd on 127.0.0.1:PORT answers one request, and libmosquitto (with
// the OpenSSL it was built with) tells its version. Exit 0 once a request has
// been answered, 1 if none came within the deadline, 2 on a bad start.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <microhttpd.h>
#include <mosquitto.h>
#include <openssl/crypto.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile LONG answered = 0;

MHD_Result on_request(void*, MHD_Connection* connection, const char* url, const char* method, const char*,
                      const char*, size_t*, void**) {
    static const char body[] = "{\"probe\":\"answered\"}\n";
    MHD_Response* response =
        MHD_create_response_from_buffer(sizeof body - 1, const_cast<char*>(body), MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, "Content-Type", "application/json");
    const MHD_Result queued = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    std::printf("answered %s %s\n", method, url);
    std::fflush(stdout);
    InterlockedExchange(&answered, 1);
    return queued;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: service_probe PORT\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);

    int major = 0, minor = 0, revision = 0;
    mosquitto_lib_init();
    mosquitto_lib_version(&major, &minor, &revision);
    // A client with TLS set up from Windows' certificate store: the TLS side of
    // the library is linked and starts.
    mosquitto* client = mosquitto_new("probe", true, nullptr);
    const int tls_rc = client ? mosquitto_int_option(client, MOSQ_OPT_TLS_USE_OS_CERTS, 1) : MOSQ_ERR_NOMEM;
    std::printf("libmosquitto %d.%d.%d, %s, TLS from the system's store: %s\n", major, minor, revision,
                OpenSSL_version(OPENSSL_VERSION), mosquitto_strerror(tls_rc));
    mosquitto_destroy(client);
    mosquitto_lib_cleanup();

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    MHD_Daemon* daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL | MHD_USE_ERROR_LOG,
                                          static_cast<uint16_t>(port), nullptr, nullptr, on_request, nullptr,
                                          MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_END);
    if (!daemon) {
        std::fprintf(stderr, "service_probe: cannot listen on 127.0.0.1:%d\n", port);
        return 2;
    }
    std::printf("libmicrohttpd %s listening on 127.0.0.1:%d\n", MHD_get_version(), port);
    std::fflush(stdout);

    for (int waited = 0; waited < 300 && !InterlockedCompareExchange(&answered, 0, 0); ++waited) Sleep(100);
    // Let the answer go out before the daemon closes the connection.
    Sleep(200);
    MHD_stop_daemon(daemon);
    return answered ? 0 : 1;
}
