/* The floor of a service under Wine (bench/serve-wine): a Windows program
 * that keeps the unit's HID interface open and, for each byte its one
 * loopback client sends, sleeps the 20 ms pause and writes the 9-byte frame
 * of "0x261,0x55,1,2,0,0", as the service's worker does (Sleep, then a
 * synchronous WriteFile): the least a service that keeps the unit open can
 * do on Windows. The interface is found as device/hid_win32.cpp finds units
 * (device setup over the HID interface class), the first whose path names
 * the unit, and opened with the same flags.
 *
 * Each byte is answered with a line "MICROSECONDS WRITTEN": its own clock
 * from the byte received to the write's end, and 1 when the write took the
 * whole frame. So the runner gets the floor's own time beside the round trip
 * it sees, which adds one Winsock receive and send.
 *
 * Usage: wine-floor.exe UNIT   (UNIT: the product id in hex, e.g. 0261)
 * Prints "listening on 127.0.0.1:PORT" once the unit is open; serves one
 * client until it closes. Exits 0 then, 2 when the unit or the socket fails. */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <initguid.h>
#include <hidclass.h>
#include <setupapi.h>

#include <ctype.h>
#include <stdio.h>
#include <string.h>

/* The unit's interface, opened; INVALID_HANDLE_VALUE when none is present. */
static HANDLE open_unit(const char* name)
{
    HANDLE unit = INVALID_HANDLE_VALUE;
    HDEVINFO set = SetupDiGetClassDevsA(&GUID_DEVINTERFACE_HID, NULL, NULL, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set == INVALID_HANDLE_VALUE) return unit;
    SP_DEVICE_INTERFACE_DATA member;
    memset(&member, 0, sizeof member);
    member.cbSize = sizeof member;
    for (DWORD index = 0; unit == INVALID_HANDLE_VALUE &&
                          SetupDiEnumDeviceInterfaces(set, NULL, &GUID_DEVINTERFACE_HID, index, &member);
         ++index) {
        union {
            SP_DEVICE_INTERFACE_DETAIL_DATA_A detail;
            char room[1024];
        } buffer;
        buffer.detail.cbSize = sizeof buffer.detail;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &member, &buffer.detail, sizeof buffer, NULL, NULL)) continue;
        char lower[sizeof buffer.room];
        size_t i = 0;
        for (; buffer.detail.DevicePath[i] != '\0' && i + 1 < sizeof lower; ++i)
            lower[i] = (char)tolower((unsigned char)buffer.detail.DevicePath[i]);
        lower[i] = '\0';
        if (strstr(lower, name) == NULL) continue;
        unit = CreateFileA(buffer.detail.DevicePath, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           NULL, OPEN_EXISTING, 0, NULL);
    }
    SetupDiDestroyDeviceInfoList(set);
    return unit;
}

int main(int argc, char** argv)
{
    static const unsigned char frame[9] = {0x00, 0x55, 0xAA, 0x45, 0x55, 0x01, 0x02, 0x00, 0x00};
    char name[64];
    if (argc != 2 || strlen(argv[1]) != 4) {
        fputs("usage: wine-floor.exe UNIT (its product id in hex, e.g. 0261)\n", stderr);
        return 2;
    }
    snprintf(name, sizeof name, "vid_10f7&pid_%s", argv[1]);
    for (char* c = name; *c != '\0'; ++c) *c = (char)tolower((unsigned char)*c);
    HANDLE unit = open_unit(name);
    if (unit == INVALID_HANDLE_VALUE) {
        fprintf(stderr, "wine-floor: no interface of %s opens (%lu)\n", name, GetLastError());
        return 2;
    }

    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) return 2;
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    struct sockaddr_in address = {0};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    if (listener == INVALID_SOCKET || bind(listener, (struct sockaddr*)&address, sizeof address) != 0 ||
        listen(listener, 1) != 0 || getsockname(listener, (struct sockaddr*)&address, &length) != 0) {
        fprintf(stderr, "wine-floor: no listener (%d)\n", WSAGetLastError());
        return 2;
    }
    printf("listening on 127.0.0.1:%u\n", ntohs(address.sin_port));
    fflush(stdout);
    SOCKET client = accept(listener, NULL, NULL);
    if (client == INVALID_SOCKET) return 2;
    const BOOL on = TRUE;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, (const char*)&on, sizeof on);

    LARGE_INTEGER ticks_per_second, start, end;
    QueryPerformanceFrequency(&ticks_per_second);
    char asked;
    while (recv(client, &asked, 1, 0) == 1) {
        QueryPerformanceCounter(&start);
        Sleep(20);
        DWORD written = 0;
        const int whole = WriteFile(unit, frame, sizeof frame, &written, NULL) && written == sizeof frame;
        QueryPerformanceCounter(&end);
        char answer[48];
        const int size = snprintf(answer, sizeof answer, "%.0f %d\n",
                                  (double)(end.QuadPart - start.QuadPart) * 1e6 / (double)ticks_per_second.QuadPart,
                                  whole);
        if (send(client, answer, size, 0) != size) break;
    }
    closesocket(client);
    closesocket(listener);
    CloseHandle(unit);
    WSACleanup();
    return 0;
}
