/*
 * Runs mosquitto as a child process and writes what it needs into one folder. The constructor
 * empties the folder and picks two ports; start makes the certificates once, writes the
 * configuration from the users and settings gathered so far, spawns the broker and polls both
 * listeners. Users and settings added later take effect at the next start. pid_ ties the methods
 * together: it is positive while there is a child to signal, and stop and kill reap that child and
 * set it back to -1, which start requires.
 */
#include "mosquitto_broker.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

namespace {

// The environment less what makes a process see the emulated units.
std::vector<std::string> plain_environment()
{
    std::vector<std::string> environment;
    // The compared prefixes include the equals sign, so only these exact names are dropped:
    // LD_PRELOAD_X=1 would stay.
    for (char** entry = environ; *entry != nullptr; ++entry)
        if (std::strncmp(*entry, "LD_PRELOAD=", 11) != 0 && std::strncmp(*entry, "UMOCKDEV_DIR=", 13) != 0)
            environment.emplace_back(*entry);
    return environment;
}

// Both pointer arrays are built before the fork, so the child allocates nothing here: in a process
// with threads, another thread could have held the allocator's lock at the fork. The pointers
// borrow from argv and environment, which live until the exec. argv must hold at least the
// command, which is looked up in PATH.
pid_t spawn(const std::vector<std::string>& argv, int output_fd)
{
    std::vector<char*> args;
    for (const std::string& word : argv) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    const std::vector<std::string> environment = plain_environment();
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A process group of its own: a stopped broker in the suite's group
        // would be continued by the kernel (SIGHUP, SIGCONT) as soon as any
        // other process of that group ended, were the group orphaned, as it
        // can be under ctest.
        setpgid(0, 0);
        if (output_fd >= 0) {
            // The copies made by dup2 do not inherit close-on-exec, so output survives the exec
            // even when output_fd itself was opened with O_CLOEXEC.
            dup2(output_fd, 1);
            dup2(output_fd, 2);
        }
        execvpe(args[0], args.data(), envp.data());
        // Reached only if the exec failed; 127 is the shell's status for a command not found.
        // _exit keeps the child from running the suite's exit handlers and flushing its copied
        // stdio buffers.
        _exit(127);
    }
    return pid;
}

bool takes_connections(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// Replaces a former file. The unnamed stream is closed at the end of its statement, so the text is
// written out before the mode is set, and chmod gives that exact mode whatever the umask.
void write_file(const std::string& path, const std::string& text, mode_t mode = 0600)
{
    std::ofstream(path) << text;
    chmod(path.c_str(), mode);
}

}  // namespace

pid_t start_command(const std::vector<std::string>& argv, int output_fd) { return spawn(argv, output_fd); }

// A port on loopback that nothing listens on, outside the range the kernel
// hands out to outgoing connections (32768 and up): a port picked there could
// be taken by another test's client before the service binds it.
int free_port()
{
    // Process id and clock both go into the seed, so that suites running side by side try
    // different ports.
    static std::minstd_rand pick(static_cast<unsigned>(getpid()) * 2654435761u ^
                                 static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    for (;;) {
        // The remainder is 0 to 11999, which gives ports 20000 to 31999.
        const int port = 20000 + static_cast<int>(pick() % 12000);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        const bool taken = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
        close(fd);
        if (!taken) return port;
    }
}

// The output goes to a file and not a pipe: the command can write any amount while waitpid blocks,
// where a full pipe would stall both sides.
int run_command(const std::vector<std::string>& argv, std::string* output)
{
    char name[] = "/tmp/mqtt-command-XXXXXX";
    const int fd = mkstemp(name);
    // The file lives on without a name until its last descriptor is closed, so nothing is left in
    // /tmp.
    unlink(name);
    const pid_t pid = spawn(argv, fd);
    int status = 0;
    waitpid(pid, &status, 0);
    if (output != nullptr) {
        output->clear();
        // The child's descriptors share this one's file offset, which now stands after the output;
        // without the rewind the read would find nothing.
        lseek(fd, 0, SEEK_SET);
        char buffer[4096];
        ssize_t count;
        while ((count = read(fd, buffer, sizeof buffer)) > 0) output->append(buffer, static_cast<std::size_t>(count));
    }
    close(fd);
    // A command ended by a signal gives 128 plus its number, as in a shell: SIGKILL (9) gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

MosquittoBroker::MosquittoBroker(const std::string& folder) : folder_(folder)
{
    run_command({"rm", "-rf", folder_});
    run_command({"mkdir", "-p", folder_ + "/data"});
    port_ = free_port();
    // free_port releases the port before it returns, so a second call can pick the same number.
    do tls_port_ = free_port();
    while (tls_port_ == port_);
}

MosquittoBroker::~MosquittoBroker()
{
    if (pid_ > 0) {
        resume();
        kill();
    }
}

void MosquittoBroker::add_user(const BrokerUser& user) { users_.push_back(user); }

std::string MosquittoBroker::url() const { return "mqtt://127.0.0.1:" + std::to_string(port_); }
std::string MosquittoBroker::tls_url() const { return "mqtts://127.0.0.1:" + std::to_string(tls_port_); }

// Holds the output of each start since the folder was made, as start appends to the file; empty if
// there is no file yet.
std::string MosquittoBroker::log() const
{
    std::ifstream file(folder_ + "/broker.log");
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::string MosquittoBroker::password_file(const std::string& user) const
{
    for (const BrokerUser& known : users_) {
        if (known.name != user) continue;
        const std::string path = folder_ + "/" + user + ".password";
        write_file(path, known.password + "\n");
        return path;
    }
    // ASSERT macros return without a value and so cannot be used in a function that returns a
    // string; ADD_FAILURE marks the test failed and goes on.
    ADD_FAILURE() << "no broker user " << user;
    return "";
}

// Makes a self-signed CA, then a server key with a signing request, then the certificate the CA
// signs. A failed step returns before the flag is set, so the next start tries again.
void MosquittoBroker::make_certificates()
{
    const std::string f = folder_ + "/";
    const std::string ec = "ec_paramgen_curve:prime256v1";
    write_file(f + "server.ext", "subjectAltName=DNS:localhost,IP:127.0.0.1\n", 0644);
    ASSERT_EQ(run_command({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", f + "ca.key",
                           "-out", f + "ca.crt", "-days", "2", "-subj", "/CN=pelvan test CA"}),
              0);
    ASSERT_EQ(run_command({"openssl", "req", "-newkey", "ec", "-pkeyopt", ec, "-nodes", "-keyout", f + "server.key",
                           "-out", f + "server.csr", "-subj", "/CN=localhost"}),
              0);
    // The names are given here through server.ext because the request carries none; clients that
    // check the host need them to match localhost or 127.0.0.1.
    ASSERT_EQ(run_command({"openssl", "x509", "-req", "-in", f + "server.csr", "-CA", f + "ca.crt", "-CAkey",
                           f + "ca.key", "-CAcreateserial", "-out", f + "server.crt", "-days", "2", "-extfile",
                           f + "server.ext"}),
              0);
    certificates_made_ = true;
}

void MosquittoBroker::write_configuration()
{
    const std::string f = folder_ + "/";
    // mosquitto_passwd without -c updates an existing file, so an empty one comes first; this also
    // clears the entries of an earlier start.
    write_file(f + "passwd", "");
    for (const BrokerUser& user : users_)
        ASSERT_EQ(run_command({"mosquitto_passwd", "-b", f + "passwd", user.name, user.password}), 0);

    // A user line opens a block and the topic lines after it belong to that user. One user with
    // read a/# and write a/b gives "user NAME", "topic read a/#", "topic write a/b".
    std::string acl;
    for (const BrokerUser& user : users_) {
        acl += "user " + user.name + "\n";
        for (const std::string& topic : user.read) acl += "topic read " + topic + "\n";
        for (const std::string& topic : user.write) acl += "topic write " + topic + "\n";
        acl += "\n";
    }
    write_file(f + "acl", acl);

    std::string conf;
    // Run as root (the suite's CI), mosquitto would become the user
    // "mosquitto", who cannot read these files.
    if (geteuid() == 0) conf += "user root\n";
    conf += "per_listener_settings false\nallow_anonymous false\n";
    conf += "password_file " + f + "passwd\nacl_file " + f + "acl\n";
    conf += "persistence true\npersistence_location " + f + "data/\n";
    // With autosave_on_changes the interval counts changes instead of seconds, so 1 means a save
    // after each.
    if (save_after_every_change_) conf += "autosave_on_changes true\nautosave_interval 1\n";
    conf += "max_queued_messages 5000\nset_tcp_nodelay true\n";
    conf += "log_dest stderr\nlog_type error\nlog_type warning\nlog_type notice\nlog_type information\nlog_type subscribe\n";
    conf += "listener " + std::to_string(port_) + " 127.0.0.1\n";
    conf += "listener " + std::to_string(tls_port_) + " 127.0.0.1\n";
    // Certificate lines apply to the listener named last, so they must follow the TLS one; placed
    // above it they would turn the plain listener into a TLS listener.
    conf += "cafile " + f + "ca.crt\ncertfile " + f + "server.crt\nkeyfile " + f + "server.key\n";
    for (const std::string& line : settings_) conf += line + "\n";
    write_file(f + "mosquitto.conf", conf);
}

void MosquittoBroker::start()
{
    ASSERT_LT(pid_, 0) << "the broker runs already";
    if (!certificates_made_) make_certificates();
    write_configuration();
    const int log_fd = open((folder_ + "/broker.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    pid_ = spawn({"mosquitto", "-c", folder_ + "/mosquitto.conf"}, log_fd);
    close(log_fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(takes_connections(port_) && takes_connections(tls_port_))) {
        int status = 0;
        // waitpid gives 0 while the child runs, so a broker that ends early, for example over a
        // bad setting, fails at once with its log instead of after ten seconds.
        ASSERT_EQ(waitpid(pid_, &status, WNOHANG), 0) << "mosquitto ended at start:\n" << log();
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "mosquitto does not listen:\n" << log();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// A paused broker must be resumed first: a stopped process does not act on SIGTERM until it
// continues, and this loop waits for its end.
void MosquittoBroker::stop()
{
    if (pid_ <= 0) return;
    // mosquitto installs its SIGTERM handler before it marks itself running:
    // a SIGTERM in between is lost (the broker runs on), as when a case stops
    // the broker just as it starts listening. It is sent again each second.
    pid_t ended = 0;
    while (ended == 0) {
        ::kill(pid_, SIGTERM);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while ((ended = waitpid(pid_, nullptr, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
}

// Works on a paused broker too, as SIGKILL also ends a stopped process. The broker gets no chance
// to save its store.
void MosquittoBroker::kill()
{
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// The kernel still completes connections to the listening ports meanwhile, so clients meet silence
// and not a refusal. running() stays true.
void MosquittoBroker::pause()
{
    if (pid_ > 0) ::kill(pid_, SIGSTOP);
}

void MosquittoBroker::resume()
{
    if (pid_ > 0) ::kill(pid_, SIGCONT);
}
