// The listening sockets that systemd's socket activation passes: descriptors
// 3, 4, ... named by LISTEN_FDS for the process that LISTEN_PID names. The
// protocol is a pair of environment variables, read here in a few lines
// rather than through libsystemd, which would bring six more libraries and a
// megabyte into a service that asks it nothing else.
#pragma once

#include <string>

constexpr int kFirstPassedSocket = 3;

// How many sockets were passed to this process, in `count` (0 when none, or
// when they were meant for another one); false with the reason when
// LISTEN_FDS is not a count. Unsets LISTEN_PID, LISTEN_FDS and
// LISTEN_FDNAMES either way, so that no child takes them too.
bool take_passed_sockets(int& count, std::string& error);

// Whether `fd` is a listening stream socket.
bool is_listening_stream_socket(int fd);
// Makes a passed socket non-blocking and not inherited by child processes,
// as the service's own listeners are.
void adopt_passed_socket(int fd);
