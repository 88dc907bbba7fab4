// A TCP relay on loopback between the service and the broker, to stand for
// a network that stands still and then drops the connection: freeze() stops
// carrying bytes either way (the connection stays open, what is sent waits
// in the sockets), reset() ends every connection with a reset (RST) and
// takes new ones again.
#pragma once

#include <mutex>
#include <thread>
#include <vector>

class TcpRelay {
public:
    // Listens on a free port of 127.0.0.1 and relays to 127.0.0.1:`target_port`.
    explicit TcpRelay(int target_port);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    int port() const { return port_; }
    void freeze();
    void reset();

private:
    void run();

    struct Pair {
        int near, far;  // the accepted connection, the one to the target
    };
    int target_port_, port_ = 0, listener_ = -1, wake_[2] = {-1, -1};
    std::mutex lock_;
    bool frozen_ = false, resetting_ = false, ending_ = false;
    std::vector<Pair> pairs_;
    std::thread thread_;
};
