// A real MQTT broker for the suite: Debian's mosquitto on loopback, in a
// folder of the build tree, with
// - a password file (mosquitto_passwd) and no anonymous clients,
// - an ACL that gives each user only the topics a test names for it,
// - a plain listener and a TLS listener whose certificate comes from a
//   throwaway CA that openssl makes in the same folder (name "localhost",
//   address 127.0.0.1),
// - persistence on, saved when it stops (and, if a test asks, after every
//   change).
// The broker keeps its ports across restarts; stop, kill, pause and resume
// act on its process by its id.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct BrokerUser {
    std::string name;
    std::string password;
    std::vector<std::string> read;   // topics (with + and #) it may subscribe to
    std::vector<std::string> write;  // topics it may publish to
};

class MosquittoBroker {
public:
    // `folder` is made anew (a former one is removed).
    explicit MosquittoBroker(const std::string& folder);
    ~MosquittoBroker();
    MosquittoBroker(const MosquittoBroker&) = delete;
    MosquittoBroker& operator=(const MosquittoBroker&) = delete;

    void add_user(const BrokerUser& user);
    // A line for mosquitto.conf after the suite's own ("max_queued_messages
    // 1000"): a later line of the same setting wins.
    void add_setting(const std::string& line) { settings_.push_back(line); }
    // Saves its store after every change, so that a broker killed with
    // SIGKILL and started again still holds the sessions and queued
    // messages. Each save writes the whole store: a queue of a thousand
    // requests takes seconds to take in, and far longer beside other suites.
    void save_after_every_change() { save_after_every_change_ = true; }

    // Writes the files and starts the broker; returns once both listeners
    // take connections (fails the test otherwise).
    void start();
    void stop();    // SIGTERM (again each second), then waits for the end
    void kill();    // SIGKILL, then waits for the end
    void pause();   // SIGSTOP
    void resume();  // SIGCONT
    bool running() const { return pid_ > 0; }

    int port() const { return port_; }
    int tls_port() const { return tls_port_; }
    std::string url() const;       // mqtt://127.0.0.1:PORT
    std::string tls_url() const;   // mqtts://127.0.0.1:PORT
    std::string ca_file() const { return folder_ + "/ca.crt"; }
    std::string folder() const { return folder_; }
    // The broker's log so far.
    std::string log() const;

    // A password file for `user`, mode 0600, in the folder.
    std::string password_file(const std::string& user) const;

private:
    void make_certificates();
    void write_configuration();

    std::string folder_;
    std::vector<BrokerUser> users_;
    std::vector<std::string> settings_;
    int port_ = 0, tls_port_ = 0;
    pid_t pid_ = -1;
    bool certificates_made_ = false;
    bool save_after_every_change_ = false;
};

// A free TCP port on 127.0.0.1 (bound, read and released again).
int free_port();

// Starts a command without the umockdev preload in its environment, its
// output to `output_fd` (-1: the suite's); its process id.
pid_t start_command(const std::vector<std::string>& argv, int output_fd = -1);

// Runs a command without the umockdev preload in its environment; its exit status.
int run_command(const std::vector<std::string>& argv, std::string* output = nullptr);
