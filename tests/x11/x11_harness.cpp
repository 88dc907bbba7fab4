/*
 * Runs the outside programs that the window tests need (an X server, a window manager or whole
 * desktop session, the program under test and small helpers) and looks at the resulting windows
 * through Xlib. A start function fills an XServer, the program is then spawned with that server's
 * DISPLAY, and the polling waits report when its window or its exit comes. The tree, property and
 * image readers work on the connection held in the XServer. stop_x_server ends what was started,
 * also after a start that failed halfway. A pid of 0 means that there is nothing to end or wait
 * for, so the cleanup can be repeated. XAUTHORITY and the X error handler are state of the whole
 * test process.
 */
#include "x11_harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "tests/program_under_test.h"
#include "ui/help_window_module.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Windows come and go while the tests walk the tree; a vanished one is not a failure.
int ignore_x_error(Display*, XErrorEvent*) { return 0; }

void pause_briefly() { std::this_thread::sleep_for(std::chrono::milliseconds(10)); }

bool before(Clock::time_point deadline) { return Clock::now() < deadline; }

// With 0 the deadline has passed at once, so wait_for_exit(program, 0) polls a single time and
// then kills.
Clock::time_point after_ms(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

// `output_fd` becomes standard output (and standard error where `errors_too`);
// a process group of its own lets a session (dbus-run-session, the manager it
// starts, the Xwayland that the manager starts) be ended as one.
pid_t spawn(const std::vector<std::string>& command, const std::vector<std::string>& environment, int output_fd,
            bool own_group = false, bool errors_too = false)
{
    // The pointers borrow the characters of `command` and `environment`, which outlive the spawn
    // call. posix_spawnp wants non-const pointers and a closing null in both arrays.
    std::vector<char*> argv;
    for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // dup2 clears close-on-exec on the copy, so the child keeps descriptor 1 while the O_CLOEXEC
    // original vanishes at exec. A negative output_fd leaves standard output shared with the test.
    if (output_fd >= 0) posix_spawn_file_actions_adddup2(&actions, output_fd, 1);
    if (output_fd >= 0 && errors_too) posix_spawn_file_actions_adddup2(&actions, output_fd, 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child's own pid the group id, which is what end_session relies on when
        // it signals -leader.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = 0;
    int failed = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns an error number, not -1. Failure becomes pid 0, which end_process,
    // end_session and wait_for_exit take as no process.
    return failed ? 0 : pid;
}

bool names_one_of(const char* entry, const std::vector<std::string>& set)
{
    for (const std::string& given : set) {
        // The '=' is part of the comparison, so a longer name with the same start does not match:
        // for "XDG_RUNTIME_DIR=/tmp/a" the '=' is at 15 and 16 characters are compared. Entries
        // must have the form NAME=value; without '=' the length wraps to 0 and matches everything.
        const size_t name_length = given.find('=') + 1;
        if (std::strncmp(entry, given.c_str(), name_length) == 0) return true;
    }
    return false;
}

// The test's own environment with DISPLAY replaced, or left out where `display` is null. Inherited
// entries that `extra` also names are dropped first, so a name never appears twice with two
// values.
std::vector<std::string> environment_with_display(const char* display, const std::vector<std::string>& extra = {})
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "DISPLAY=", 8) != 0 && !names_one_of(*entry, extra)) environment.push_back(*entry);
    if (display) environment.push_back(std::string("DISPLAY=") + display);
    environment.insert(environment.end(), extra.begin(), extra.end());
    return environment;
}

bool has_property(Display* display, Window window, const char* name)
{
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    Atom property = XInternAtom(display, name, False);
    // Reading one 32-bit unit is enough to learn whether the property exists. A missing property
    // still returns Success, with type None, so both conditions are needed.
    bool present = XGetWindowProperty(display, window, property, 0, 1, False, AnyPropertyType, &type, &format, &count,
                                      &left, &data) == Success &&
                   type != None;
    if (data) XFree(data);
    return present;
}

// Asks with SIGTERM and then waits without a time limit. Clearing the pid makes a second call do
// nothing, as when a test stops its server and TearDown does so again.
void end_process(pid_t& pid)
{
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    pid = 0;
}

// Reads to the end instead of asking for the size, because files under /proc report size 0. A file
// that cannot be opened gives an empty string, the same as an empty file.
std::string read_file(const std::string& path)
{
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    close(fd);
    return text;
}

// The process of `group` whose command is `name`; 0 when none.
pid_t group_member(pid_t group, const char* name)
{
    pid_t found = 0;
    if (DIR* processes = opendir("/proc")) {
        while (dirent* entry = readdir(processes)) {
            // Names that are not numbers, such as "self", become 0 and are skipped. A process that
            // vanished since readdir makes getpgid return -1, which matches no group.
            const pid_t pid = static_cast<pid_t>(std::atoi(entry->d_name));
            if (pid <= 0 || getpgid(pid) != group) continue;
            std::string command = read_file("/proc/" + std::string(entry->d_name) + "/comm");
            // The kernel ends comm with a newline and cuts the name to 15 characters, so a longer
            // `name` would never match.
            if (command == std::string(name) + "\n") found = pid;
        }
        closedir(processes);
    }
    return found;
}

// A manager started in a group of its own, with all that it started. mutter
// is asked first and alone: ended together with its Xwayland and its bus, it
// leaves its display's lock files behind in /tmp.
void end_session(pid_t& leader)
{
    if (leader <= 0) return;
    if (pid_t mutter = group_member(leader, "mutter")) {
        kill(mutter, SIGTERM);
        // Signal 0 only tests whether the process exists. An ended mutter counts as existing until
        // its parent has collected it; after 5 seconds the group is ended regardless.
        for (Clock::time_point deadline = after_ms(5000); before(deadline) && kill(mutter, 0) == 0;) pause_briefly();
    }
    // The negative pid signals the whole group. Only the leader is a child of the test, so it is
    // the only one that can be waited for here.
    kill(-leader, SIGTERM);
    waitpid(leader, nullptr, 0);
    leader = 0;
}

bool wait_until_managed(XServer& x)
{
    Window root = DefaultRootWindow(x.display);
    // A manager that follows the EWMH standard sets this property on the root window once it has
    // taken over. Starting the program earlier could map its window before anyone frames it.
    for (Clock::time_point deadline = after_ms(20000); before(deadline); pause_briefly())
        if (has_property(x.display, root, "_NET_SUPPORTING_WM_CHECK")) return true;
    return false;
}


// The X display that mutter reports once it runs its Xwayland, from its log:
// "Using public X11 display :N, ...".
std::string mutter_display(const std::string& log)
{
    const std::string mark = "Using public X11 display ";
    for (Clock::time_point deadline = after_ms(20000); before(deadline); pause_briefly()) {
        std::string text = read_file(log);
        size_t at = text.find(mark);
        if (at == std::string::npos) continue;
        size_t end = text.find_first_of(", \n", at + mark.size());
        // The log is read while mutter writes it, so the line may be half there. Without a
        // character after the number the loop reads again, which keeps ":1" from being taken out
        // of an unfinished ":12". The mark is 25 characters long; from "... display :1, ..." the
        // result is ":1".
        if (end != std::string::npos) return text.substr(at + mark.size(), end - at - mark.size());
    }
    return "";
}

// The cookie file that mutter writes for its Xwayland into the runtime folder.
std::string mutter_xauthority(const std::string& runtime)
{
    std::string found;
    if (DIR* folder = opendir(runtime.c_str())) {
        while (dirent* entry = readdir(folder))
            if (std::strncmp(entry->d_name, ".mutter-Xwaylandauth.", 21) == 0) found = runtime + "/" + entry->d_name;
        closedir(folder);
    }
    return found;
}

// GNOME's compositor without a GPU or a screen, running Xwayland for X
// clients: what a Debian GNOME session shows an X11 program. The runtime
// folder is private; XAUTHORITY is set here, so the program under test and
// wmctrl inherit it.
bool start_mutter(XServer& x)
{
    char pattern[] = "/tmp/pelvan-mutter-XXXXXX";
    if (!mkdtemp(pattern)) return false;
    // Stored before the first step that can fail after it, so that stop_x_server removes the
    // folder in those cases too.
    x.runtime_dir = pattern;
    const std::string log = x.runtime_dir + "/mutter.log";
    int log_fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // The null display takes DISPLAY out, so mutter does not see the X server that the tests
    // themselves may have been started from.
    std::vector<std::string> environment = environment_with_display(nullptr, {"XDG_RUNTIME_DIR=" + x.runtime_dir});
    // Both output streams go to the log, since mutter_display finds the display number there. The
    // group of its own lets end_session reach mutter and Xwayland behind dbus-run-session.
    x.manager = spawn({"dbus-run-session", "--", "mutter", "--headless", "--wayland", "--virtual-monitor", "1024x768"},
                      environment, log_fd, true, true);
    close(log_fd);
    if (!x.manager) return false;
    x.name = mutter_display(log);
    const std::string cookie = mutter_xauthority(x.runtime_dir);
    // On failure the manager and the folder stay recorded in `x`; the caller still has to call
    // stop_x_server.
    if (x.name.empty() || cookie.empty()) return false;
    // Must come before XOpenDisplay, because Xlib takes the cookie file's path from this variable
    // when it connects.
    setenv("XAUTHORITY", cookie.c_str(), 1);
    // Xlib's default handler ends the process on an X error, so one window vanishing in the middle
    // of a query would end the whole test run.
    XSetErrorHandler(ignore_x_error);
    for (Clock::time_point deadline = after_ms(20000); !x.display && before(deadline); pause_briefly())
        x.display = XOpenDisplay(x.name.c_str());
    return x.display && wait_until_managed(x);
}

// IsViewable asks more than being mapped: the ancestors must be mapped as well, so a client inside
// a frame that is not yet shown does not count.
bool is_viewable(Display* display, Window window)
{
    XWindowAttributes attributes;
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable;
}

// Depth-first search below `parent`, which is not compared itself. Depth 0 looks at its children
// alone, so depth 2 from the root covers three levels: a bare window, or one inside up to two
// layers of frames. Both title and class must match; 0 means none, or that the parent is gone.
Window search_tree(Display* display, Window parent, const char* title, const char* window_class, int depth)
{
    Window root, up, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        Window child = children[i];
        if (text_property(display, child, "WM_NAME") == title && class_of(display, child) == window_class)
            found = child;
        else if (depth > 0)
            found = search_tree(display, child, title, window_class, depth - 1);
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

bool start_x_server(XServer& x)
{
    // Xvfb picks a free display number itself and writes it to this pipe when it is ready, so
    // suites running side by side do not collide and no polling is needed. The write end is made
    // without close-on-exec because Xvfb must inherit it.
    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) return false;
    std::string fd = std::to_string(pipe_fds[1]);
    int quiet = open("/dev/null", O_WRONLY);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
    posix_spawn_file_actions_adddup2(&actions, quiet, 2);
    std::vector<std::string> words = {"Xvfb", "-displayfd", fd, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    int failed = posix_spawnp(&x.server, "Xvfb", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(quiet);
    // Must be closed before reading: while the test held a write end, an Xvfb that died early
    // would never give end of file, and the read loop would block for good.
    close(pipe_fds[1]);
    if (failed) {
        close(pipe_fds[0]);
        x.server = 0;
        return false;
    }
    std::string number;
    char c;
    while (read(pipe_fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(pipe_fds[0]);
    // End of file came before a digit, so the server ended without becoming ready. Its pid stays
    // in `x.server` for stop_x_server to collect.
    if (number.empty()) return false;
    x.name = ":" + number;
    XSetErrorHandler(ignore_x_error);
    x.display = XOpenDisplay(x.name.c_str());
    return x.display != nullptr;
}

bool start_window_manager(XServer& x)
{
    x.manager = spawn({"openbox", "--sm-disable"}, environment_with_display(x.name.c_str()), -1, true);
    return x.manager && wait_until_managed(x);
}

const char* desktop_name(Desktop desktop)
{
    switch (desktop) {
    case Desktop::Openbox: return "openbox";
    case Desktop::Xfwm4: return "xfwm4";
    case Desktop::Mutter: return "mutter";
    }
    return "";
}

bool start_desktop(XServer& x, Desktop desktop)
{
    // mutter brings its own X server, Xwayland, so no Xvfb is started for it. The other two
    // managers run on Xvfb and need it up first.
    if (desktop == Desktop::Mutter) return start_mutter(x);
    if (!start_x_server(x)) return false;
    if (desktop == Desktop::Openbox) return start_window_manager(x);
    // Xfce's manager, as an Xfce session runs it on X11 (its settings come over D-Bus).
    int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    x.manager = spawn({"dbus-run-session", "--", "xfwm4", "--compositor=off"}, environment_with_display(x.name.c_str()),
                      quiet, true, true);
    close(quiet);
    return x.manager && wait_until_managed(x);
}

void stop_x_server(XServer& x)
{
    // The connection is closed while the server still runs; Xlib ends the process when it finds a
    // connection broken. Then the manager goes, then its server, and last the runtime folder, once
    // mutter no longer uses it.
    if (x.display) XCloseDisplay(x.display);
    x.display = nullptr;
    end_session(x.manager);
    end_process(x.server);
    if (!x.runtime_dir.empty()) {
        // Otherwise the cookie of this session would be inherited by whatever later tests start on
        // another server.
        unsetenv("XAUTHORITY");
        std::error_code ignored;
        std::filesystem::remove_all(x.runtime_dir, ignored);
        x.runtime_dir.clear();
    }
}

// Returns wmctrl's exit code, or -1 when it did not start or took too long. Its output is drained
// first, so that a full pipe cannot keep it from ending.
int close_through_manager(const XServer& x, const char* title)
{
    Program wmctrl = start_test_helper({"wmctrl", "-c", title}, x.name.c_str(), {});
    read_output(wmctrl);
    return wait_for_exit(wmctrl, 10000);
}

const char* program_under_test()
{
    static const std::string program = program_from_environment(PELVAN_OUTPUT_PATH);
    return program.c_str();
}
const char* help_module_under_test()
{
    const std::string program = program_under_test();
    // Keeps the program's folder with its slash: "/opt/a/prog" gives "/opt/a/" plus the module
    // name. With no slash rfind's npos + 1 is 0, the folder is empty and the bare module name
    // remains.
    static const std::string module = program.substr(0, program.rfind('/') + 1) + kHelpWindowModuleName;
    return module.c_str();
}

Program start_program(const std::vector<std::string>& arguments, const char* display)
{
    return start_program_file(program_under_test(), arguments, display);
}

namespace {

Program start_command(const std::vector<std::string>& command, const char* display,
                      const std::vector<std::string>& environment)
{
    Program program;
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return program;
    // Only standard output goes into the pipe; errors appear among the test's own.
    program.pid = spawn(command, environment_with_display(display, environment), pipe_fds[1]);
    // With the test's write end closed, read_output sees end of file when the program ends. Where
    // the spawn failed, it does so at once and returns an empty string.
    close(pipe_fds[1]);
    program.output = pipe_fds[0];
    return program;
}

}  // namespace

Program start_program_file(const std::string& path, const std::vector<std::string>& arguments, const char* display,
                           const std::vector<std::string>& environment)
{
    std::vector<std::string> command = program_command(path);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return start_command(command, display, environment);
}

Program start_test_helper(const std::vector<std::string>& command, const char* display,
                          const std::vector<std::string>& environment)
{
    return start_command(command, display, environment);
}

// Returns the exit code, or -1 for a program that never started, ended by a signal or ran out of
// time. In the last case it is killed and collected, so no process is left after the call. The pid
// is cleared on return, so a second call gives -1, not the code again.
int wait_for_exit(Program& program, int timeout_ms)
{
    if (program.pid <= 0) return -1;
    int status = 0;
    for (Clock::time_point deadline = after_ms(timeout_ms);; pause_briefly()) {
        if (waitpid(program.pid, &status, WNOHANG) == program.pid) break;
        if (!before(deadline)) {
            kill(program.pid, SIGKILL);
            waitpid(program.pid, &status, 0);
            program.pid = 0;
            return -1;
        }
    }
    program.pid = 0;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Blocks until each holder of the write end has closed it, children of the program included,
// unless the descriptor was made non-blocking. It closes the descriptor, so it can be called once
// per program.
std::string read_output(Program& program)
{
    std::string output;
    char buffer[4096];
    ssize_t got;
    while ((got = read(program.output, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(got));
    close(program.output);
    program.output = -1;
    return output;
}

namespace {

// "no window manager", or whether the server's manager still runs.
std::string manager_state(const XServer& x)
{
    if (x.manager <= 0) return "no window manager";
    // Zeroed because waitid with WNOHANG also returns 0 when nothing has ended, leaving si_pid at
    // 0; comparing the pid tells the two cases apart.
    siginfo_t info{};
    // WNOWAIT: the manager is left for stop_x_server to collect.
    const bool ended = waitid(P_PID, static_cast<id_t>(x.manager), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                       info.si_pid == x.manager;
    return ended ? "the window manager has ended" : "the window manager still runs";
}

// Where the window is in the tree, and whether it is viewable; "none".
std::string window_place(Display* display, const char* title, const char* window_class)
{
    XSync(display, False);
    // Searches deeper than wait_for_window does, so the report can show a window that exists but
    // lies too deep to be found there.
    const Window found = search_tree(display, DefaultRootWindow(display), title, window_class, 8);
    if (!found) return "none";
    int parents = 0;  // up to the root
    // Counts steps up to the root: a window without a frame gives 1, one inside a single frame
    // window gives 2. If a window vanishes on the way, the count so far is reported.
    for (Window at = found; at != DefaultRootWindow(display); ++parents) {
        Window root, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, at, &root, &parent, &children, &count)) break;
        if (children) XFree(children);
        at = parent;
    }
    return std::to_string(parents) + " below the root" + (is_viewable(display, found) ? ", viewable" : ", not viewable");
}

}  // namespace

// Builds the failure message of a test whose window did not come. It uses the program up: a
// running one is killed, an ended one is collected, and the output is read and closed, so TearDown
// finds pid 0 and nothing to do.
std::string what_became_of(Program& program, const XServer& x, const char* title, const char* window_class)
{
    std::string text;
    int status = 0;
    if (program.pid <= 0) {
        text = "the program did not start";
    } else if (waitpid(program.pid, &status, WNOHANG) == 0) {
        wait_for_exit(program, 0);
        text = "the program still ran (now killed)";
    } else {
        program.pid = 0;
        text = WIFEXITED(status) ? "the program ended with exit code " + std::to_string(WEXITSTATUS(status))
                                 : "the program was ended by signal " + std::to_string(WTERMSIG(status));
    }
    if (program.output >= 0) {
        // What it printed so far: a child of it may still hold the pipe open.
        fcntl(program.output, F_SETFL, O_NONBLOCK);
        text += "; its output: \"" + read_output(program) + "\"";
    }
    return text + "; its window: " + window_place(x.display, title, window_class) + "; " + manager_state(x);
}

Window wait_for_window(Display* display, const char* title, const char* window_class, int timeout_ms)
{
    for (Clock::time_point deadline = after_ms(timeout_ms); before(deadline); pause_briefly()) {
        XSync(display, False);
        Window found = search_tree(display, DefaultRootWindow(display), title, window_class, 2);
        // A window that exists but is not yet viewable keeps the loop going, since its picture
        // cannot be grabbed before it is shown.
        if (found && is_viewable(display, found)) return found;
    }
    return 0;
}

std::string text_property(Display* display, Window window, const char* name)
{
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    Atom property = XInternAtom(display, name, False);
    std::string text;
    // The length counts 4-byte units, so at most 4096 bytes are read. Only 8-bit data is taken as
    // text; a missing property or another format gives an empty string.
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count, &left,
                           &data) == Success &&
        data && format == 8)
        text.assign(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return text;
}

std::string class_of(Display* display, Window window)
{
    XClassHint hint{};
    if (!XGetClassHint(display, window, &hint)) return "";
    // WM_CLASS holds an instance name and a class; only the class is compared, but Xlib allocates
    // both strings and both must be freed.
    std::string window_class = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return window_class;
}

Size client_size(Display* display, Window window)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    return {attributes.width, attributes.height};
}

// Climbs until the parent is the root. Without a manager that is true at once and the window
// itself comes back, which is how a test can tell that nothing framed it.
Window outer_window(Display* display, Window window)
{
    for (;;) {
        Window root, parent, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, window, &root, &parent, &children, &count)) return window;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
}

Size outer_size(Display* display, Window window)
{
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, outer_window(display, window), &attributes);
    // X reports width and height without the border, which lies on both sides: 568 wide with a
    // border of 1 is 570 on the screen.
    return {attributes.width + 2 * attributes.border_width, attributes.height + 2 * attributes.border_width};
}

bool frame_extents(Display* display, Window window, long extents[4])
{
    Atom type;
    int format;
    unsigned long count, left;
    unsigned char* data = nullptr;
    Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    bool complete = XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type, &format, &count,
                                       &left, &data) == Success &&
                    data && format == 32 && count == 4;
    // Xlib hands out 32-bit property items as longs, also where a long has 64 bits. The order is
    // left, right, top, bottom; `extents` keeps its old values when the property is missing or
    // incomplete.
    if (complete)
        for (int i = 0; i < 4; ++i) extents[i] = reinterpret_cast<const long*>(data)[i];
    if (data) XFree(data);
    return complete;
}

void send_delete_window(Display* display, Window window)
{
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = window;
    message.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    message.xclient.format = 32;
    message.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    message.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window,
    // the same way a manager asks it to close. No reply is awaited, so XFlush is needed to push
    // the request out.
    XSendEvent(display, window, False, NoEventMask, &message);
    XFlush(display);
}

Image grab(Display* display, Window window)
{
    Image image;
    Size size = client_size(display, window);
    XImage* shot = XGetImage(display, window, 0, 0, static_cast<unsigned>(size.width),
                             static_cast<unsigned>(size.height), AllPlanes, ZPixmap);
    // XGetImage fails when the window is gone, not viewable or partly off the screen. The caller
    // then gets an image that was never filled, and polling callers can try again.
    if (!shot) return image;
    image.width = size.width;
    image.height = size.height;
    image.pixels.resize(static_cast<size_t>(size.width) * size.height);
    // The server is Xvfb at depth 24: pixels are 0xRRGGBB.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x)
            image.pixels[static_cast<size_t>(y) * size.width + x] = XGetPixel(shot, x, y) & 0xFFFFFF;
    XDestroyImage(shot);
    return image;
}

Image grab_screen_area(Display* display, Window window) { return grab(display, outer_window(display, window)); }

bool save_png(const Image& image, const std::string& path)
{
    std::vector<unsigned char> rgb;
    rgb.reserve(image.pixels.size() * 3);
    // Takes 0xRRGGBB apart from the top: 0x123456 becomes the bytes 0x12, 0x34, 0x56. The cast
    // drops the higher bits.
    for (unsigned pixel : image.pixels) {
        rgb.push_back(static_cast<unsigned char>(pixel >> 16));
        rgb.push_back(static_cast<unsigned char>(pixel >> 8));
        rgb.push_back(static_cast<unsigned char>(pixel));
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(image.width);
    png.height = static_cast<png_uint_32>(image.height);
    png.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng that the rows follow each other without padding, as they were
    // packed above.
    return png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

bool load_png(const std::string& path, Image& image)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&png, path.c_str())) return false;
    // Set between the two read calls: it makes libpng convert the file to 8-bit RGB, and
    // PNG_IMAGE_SIZE below depends on it.
    png.format = PNG_FORMAT_RGB;
    std::vector<unsigned char> rgb(PNG_IMAGE_SIZE(png));
    if (!png_image_finish_read(&png, nullptr, rgb.data(), 0, nullptr)) return false;
    image.width = static_cast<int>(png.width);
    image.height = static_cast<int>(png.height);
    image.pixels.resize(static_cast<size_t>(image.width) * image.height);
    // The reverse of save_png, so a saved picture loads with equal pixels. `image` is first
    // changed after the whole file has been read, so a failed load leaves it as it was.
    for (size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = static_cast<unsigned>(rgb[i * 3] << 16 | rgb[i * 3 + 1] << 8 | rgb[i * 3 + 2]);
    return true;
}
