/*
 * Carries bytes between pairs of loopback connections, and lets a test stall or break them. One
 * thread, in run(), accepts, copies and closes, and it alone changes pairs_. freeze(), reset() and
 * the destructor set a flag under lock_ and write a byte to the wake_ pipe, so the effect comes on
 * the thread's next turn, not before the call returns.
 */
#include "tcp_relay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

sockaddr_in loopback(int port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// Closes with a reset: no FIN, what is unread is dropped.
void close_with_reset(int fd)
{
    // Lingering switched on with a time of 0 is what turns the close into a reset.
    linger now{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
    close(fd);
}

// Moves what `from` has to `to`; false when the connection has ended.
bool carry(int from, int to)
{
    char buffer[16384];
    // Must not block: this one thread serves all pairs. Nothing to read yet counts as still open,
    // 0 bytes as the peer's end.
    const ssize_t got = recv(from, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got == 0) return false;
    if (got < 0) return errno == EAGAIN || errno == EINTR;
    for (ssize_t sent = 0; sent < got;) {
        // One send may take only a part: of 16384 bytes with 10000 taken, the next goes on at
        // offset 10000 with 6384.
        const ssize_t n = send(to, buffer + sent, static_cast<std::size_t>(got - sent), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR) return false;
            pollfd writable{to, POLLOUT, 0};
            poll(&writable, 1, 100);
            continue;
        }
        sent += n;
    }
    return true;
}

}  // namespace

TcpRelay::TcpRelay(int target_port) : target_port_(target_port)
{
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // Port 0 lets the system choose; getsockname() below reads the choice back for port().
    sockaddr_in address = loopback(0);
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(listener_, 16), 0);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Non-blocking, so that the loop in run() that empties the pipe ends once nothing is left.
    EXPECT_EQ(pipe2(wake_, O_CLOEXEC | O_NONBLOCK), 0);
    // Comes last, since run() uses the listener and the pipe at once.
    thread_ = std::thread([this] { run(); });
}

TcpRelay::~TcpRelay()
{
    {
        std::lock_guard<std::mutex> hold(lock_);
        ending_ = true;
    }
    (void)!write(wake_[1], "x", 1);
    // The thread must be gone before its descriptors are closed.
    thread_.join();
    for (const Pair& pair : pairs_) {
        close(pair.near);
        close(pair.far);
    }
    close(listener_);
    close(wake_[0]);
    close(wake_[1]);
}

void TcpRelay::freeze()
{
    std::lock_guard<std::mutex> hold(lock_);
    frozen_ = true;
    (void)!write(wake_[1], "x", 1);
}

void TcpRelay::reset()
{
    std::lock_guard<std::mutex> hold(lock_);
    resetting_ = true;
    (void)!write(wake_[1], "x", 1);
}

void TcpRelay::run()
{
    for (;;) {
        bool frozen;
        {
            std::lock_guard<std::mutex> hold(lock_);
            if (ending_) return;
            if (resetting_) {
                for (const Pair& pair : pairs_) {
                    close_with_reset(pair.near);
                    close_with_reset(pair.far);
                }
                pairs_.clear();
                resetting_ = frozen_ = false;
            }
            // One copy serves the whole turn, so the sockets polled and the sockets carried agree
            // even if freeze() comes in between.
            frozen = frozen_;
        }
        // Slot 0 is the pipe, slot 1 the listener; pair k follows at 2 + 2k (near) and 3 + 2k
        // (far).
        std::vector<pollfd> watched{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        // Left out while frozen: waiting bytes would make poll() return at once, over and over.
        if (!frozen)
            for (const Pair& pair : pairs_) {
                watched.push_back({pair.near, POLLIN, 0});
                watched.push_back({pair.far, POLLIN, 0});
            }
        poll(watched.data(), watched.size(), 1000);
        char drained[64];
        while (read(wake_[0], drained, sizeof drained) > 0) {
        }
        if (watched[1].revents & POLLIN) {
            const int near = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            const int far = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_in target = loopback(target_port_);
            if (near >= 0 && connect(far, reinterpret_cast<sockaddr*>(&target), sizeof target) == 0) {
                const int yes = 1;
                setsockopt(far, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                setsockopt(near, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
                std::lock_guard<std::mutex> hold(lock_);
                pairs_.push_back({near, far});
            } else {
                if (near >= 0) close(near);
                close(far);
            }
        }
        if (frozen) continue;
        std::vector<Pair> ended;
        for (std::size_t i = 2; i + 1 < watched.size(); i += 2) {
            const Pair pair{watched[i].fd, watched[i + 1].fd};
            bool open = true;
            // A hang-up or error goes through carry() too, whose recv() then reports the end.
            if (watched[i].revents & (POLLIN | POLLHUP | POLLERR)) open = carry(pair.near, pair.far);
            if (open && (watched[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) open = carry(pair.far, pair.near);
            if (!open) ended.push_back(pair);
        }
        std::lock_guard<std::mutex> hold(lock_);
        // Closed only after the loop above, which still uses these descriptors; `near` identifies
        // the pair, being unique among open ones.
        for (const Pair& pair : ended) {
            close(pair.near);
            close(pair.far);
            for (std::size_t i = 0; i < pairs_.size(); ++i)
                if (pairs_[i].near == pair.near) {
                    pairs_.erase(pairs_.begin() + static_cast<long>(i));
                    break;
                }
        }
    }
}
