// pelvan-serve's configuration file: what it sets, how the command line wins
// over it, and every fault as "FILE:LINE: KEY ...".
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "service/serve_config.h"

namespace {

// Loads configuration text through load_serve_options and checks the resulting options, their
// precedence against the command line, and the wording of faults. The ServeConfigFile fixture
// gives each test a fresh temporary folder, and its load() writes the text there and passes the
// file with --config ahead of the other words. The fault tests reuse that fixture with a table of
// ConfigCase rows, whose expected errors carry FILE until with_path puts in the real path. The
// relative-name and absent-file tests build their own argument lists, because they vary how the
// file is named.
struct ConfigCase {
    const char* name;
    const char* file;                      // the file's text
    std::vector<std::string> command_line; // after --config FILE
    const char* error;                     // nullptr: it loads; "FILE" stands for the file's path
};

// Prints the row's name in failure messages; GoogleTest finds the function through the namespace
// of ConfigCase.
void PrintTo(const ConfigCase& c, std::ostream* out) { *out << c.name; }

// Replaces each FILE in turn, searching from the front again after every replacement, so the path
// put in must not contain that word itself.
std::string with_path(std::string text, const std::string& path)
{
    for (std::size_t at; (at = text.find("FILE")) != std::string::npos;) text.replace(at, 4, path);
    return text;
}

class ServeConfigFile : public testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the X's in place, so the template has to be a writable array and not
        // a pointer to a literal.
        char name[] = "/tmp/pelvan-config-XXXXXX";
        folder_ = mkdtemp(name);
        path_ = folder_ + "/pelvan-serve.toml";
    }
    void TearDown() override
    {
        // rmdir removes only an empty folder, so the file goes first; a test that creates anything
        // else in the folder has to delete it itself.
        unlink(path_.c_str());
        rmdir(folder_.c_str());
    }
    // Loads `text` as the file, with `command_line` after "--config FILE".
    bool load(const std::string& text, const std::vector<std::string>& command_line, ServeOptions& options,
              std::string& error, std::vector<OptionWord>* taken = nullptr)
    {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the loader opens the file. Truncating lets one test load several texts.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
        std::vector<std::string> words{"pelvan-serve", "--config", path_};
        words.insert(words.end(), command_line.begin(), command_line.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of words, so they are gathered only once the list is
        // complete; a later insertion could move the strings. No null pointer follows the last
        // one, and the count alone marks the end.
        for (std::string& word : words) argv.push_back(&word[0]);
        return load_serve_options(static_cast<int>(argv.size()), argv.data(), options, error, taken);
    }
    std::string folder_, path_;
};

TEST_F(ServeConfigFile, SetsEveryOptionAsItsKey)
{
    ServeOptions options;
    std::string error;
    ASSERT_TRUE(load("# the service\n"
                     "listen = [\"127.0.0.1:8261\", \"[::1]:8261\"]\n"
                     "token-file = \"/etc/pelvan-serve/token\"\n"
                     "allow-origin = [\"https://status.example.org/\"]\n"
                     "[mqtt]\n"
                     "url = \"mqtts://broker.example.org:8884\"\n"
                     "prefix = \"pelvan/hall\"\n"
                     "group = [\"hall\", \"floor-2\"]\n"
                     "user = \"pelvan\"\n"
                     "password-file = \"/etc/pelvan-serve/mqtt-password\"\n"
                     "ca = \"/etc/pelvan-serve/ca.pem\"\n"
                     "keepalive = 60\n",
                     {}, options, error))
        << error;
    // Beyond copying values, the loader normalises some: the origin loses its trailing slash, and
    // the broker URL is split into TLS from the mqtts scheme, the host, and port 8884.
    ASSERT_EQ(options.listen.size(), 2u);
    EXPECT_EQ(address_text(reinterpret_cast<const sockaddr*>(&options.listen[1].address)), "[::1]:8261");
    EXPECT_EQ(options.token_file, "/etc/pelvan-serve/token");
    EXPECT_EQ(options.allowed_origins, std::vector<std::string>{"https://status.example.org"});
    EXPECT_TRUE(options.mqtt.enabled);
    EXPECT_TRUE(options.mqtt.tls);
    EXPECT_EQ(options.mqtt.host, "broker.example.org");
    EXPECT_EQ(options.mqtt.port, 8884);
    EXPECT_EQ(options.mqtt.prefix, "pelvan/hall");
    EXPECT_EQ(options.mqtt.groups, (std::vector<std::string>{"hall", "floor-2"}));
    EXPECT_EQ(options.mqtt.user, "pelvan");
    EXPECT_EQ(options.mqtt.password_file, "/etc/pelvan-serve/mqtt-password");
    EXPECT_EQ(options.mqtt.ca_file, "/etc/pelvan-serve/ca.pem");
    EXPECT_EQ(options.mqtt.keepalive_seconds, 60);
    EXPECT_TRUE(options.config_read);
}

// An option on the command line replaces the key, all of a repeatable one's
// values; the file's other keys stay. The options taken are listed as the
// command line would give them.
TEST_F(ServeConfigFile, TheCommandLineWins)
{
    ServeOptions options;
    std::string error;
    std::vector<OptionWord> taken;
    ASSERT_TRUE(load("listen = [\"127.0.0.1:1\", \"127.0.0.1:2\"]\ntoken-file = \"/t\"\n[mqtt]\nurl = \"mqtt://a\"\n"
                     "group = [\"g\"]\n",
                     {"--listen", "127.0.0.1:3", "--mqtt=mqtt://b", "--mqtt-group", "h"}, options, error, &taken))
        << error;
    // The file gave two addresses and the command line one. A size of 3 would mean that the lists
    // had been joined instead of replaced.
    ASSERT_EQ(options.listen.size(), 1u);
    EXPECT_EQ(address_text(reinterpret_cast<const sockaddr*>(&options.listen[0].address)), "127.0.0.1:3");
    EXPECT_EQ(options.token_file, "/t");
    EXPECT_EQ(options.mqtt.host, "b");
    EXPECT_EQ(options.mqtt.groups, std::vector<std::string>{"h"});
    std::string listed;
    for (const OptionWord& word : taken) listed += word.name + "=" + word.value + " ";
    EXPECT_EQ(listed, "--token-file=/t --config=" + path_ + " --listen=127.0.0.1:3 --mqtt=mqtt://b --mqtt-group=h ");
}

// The file's relative names are its folder's, whatever folder the service
// starts in (/ under systemd); the command line's stay the current folder's.
TEST_F(ServeConfigFile, RelativeNamesAreTheFilesFolders)
{
    const std::string text = "token-file = \"token\"\nstate-directory = \"state\"\n[mqtt]\nurl = \"mqtts://b\"\n"
                             "password-file = \"../mqtt/password\"\nca = \"/etc/ssl/ca.pem\"\n";
    // The folder is split at its last slash: /tmp/pelvan-config-ab12cd gives the parent /tmp and
    // the relative name pelvan-config-ab12cd/pelvan-serve.toml.
    const std::string parent = folder_.substr(0, folder_.rfind('/'));
    const std::string relative_config = folder_.substr(parent.size() + 1) + "/pelvan-serve.toml";
    const struct {
        const char* name;
        std::string cwd;
        std::vector<std::string> command_line;  // after --config FILE
        bool relative_config;                   // --config given from `cwd`
        const char* token_file;                 // "DIR/" stands for the file's folder
    } cases[] = {
        {"from_elsewhere", "/", {}, false, "DIR/token"},
        {"config_named_from_its_parent", parent, {}, true, "DIR/token"},
        {"command_line_stays_relative", "/", {"--token-file", "token"}, false, "token"},
    };
    // The current folder belongs to the whole process, so it is noted here and restored in each
    // round.
    char started_in[4096];
    ASSERT_NE(getcwd(started_in, sizeof started_in), nullptr);
    for (const auto& c : cases) {
        ASSERT_EQ(chdir(c.cwd.c_str()), 0) << c.cwd;
        // path_ is absolute, so the file lands in the same place whichever folder was just
        // entered.
        std::ofstream(path_, std::ios::binary | std::ios::trunc) << text;
        std::vector<std::string> words{"pelvan-serve", "--config", c.relative_config ? relative_config : path_};
        words.insert(words.end(), c.command_line.begin(), c.command_line.end());
        std::vector<char*> argv;
        for (std::string& word : words) argv.push_back(&word[0]);
        ServeOptions options;
        std::string error;
        const bool loaded = load_serve_options(static_cast<int>(argv.size()), argv.data(), options, error);
        // The folder is restored before the result is checked, because a failing ASSERT returns at
        // once and would leave later tests running elsewhere.
        ASSERT_EQ(chdir(started_in), 0);
        ASSERT_TRUE(loaded) << c.name << ": " << error;
        std::string token_file = c.token_file;
        // Skipping three characters drops DIR but keeps its slash, so DIR/token becomes the folder
        // followed by /token. A row without the prefix is compared as it stands, which is how the
        // command line's plain token is told from the file's.
        if (token_file.compare(0, 4, "DIR/") == 0) token_file = folder_ + token_file.substr(3);
        EXPECT_EQ(options.token_file, token_file) << c.name;
        EXPECT_EQ(options.signals.state_directory, folder_ + "/state") << c.name;
        // The folder is only put in front; the .. stays in the name and is not resolved.
        EXPECT_EQ(options.mqtt.password_file, folder_ + "/../mqtt/password") << c.name;
        EXPECT_EQ(options.mqtt.ca_file, "/etc/ssl/ca.pem") << c.name;  // a full path as it is
    }
}

// Joins the file fixture with a parameter, so each row gets its own folder and can call load().
class ServeConfigFaults : public ServeConfigFile, public testing::WithParamInterface<ConfigCase> {};

// Each fault is one line naming the file, the line and the key.
TEST_P(ServeConfigFaults, NameFileLineAndKey)
{
    const ConfigCase& c = GetParam();
    ServeOptions options;
    std::string error;
    EXPECT_FALSE(load(c.file, c.command_line, options, error));
    // Only the beginning is compared, as long as the expected text. Rows can thus stop after the
    // line number, as the syntax rows do, and leave the rest of the message open.
    EXPECT_EQ(error.compare(0, std::string(with_path(c.error, path_)).size(), with_path(c.error, path_)), 0) << error;
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(
    Serve, ServeConfigFaults,
    testing::Values(
        ConfigCase{"unknown_key", "listen = []\n\nlisten-on = [\"127.0.0.1:1\"]\n", {}, "FILE:3: listen-on: not a setting"},
        ConfigCase{"unknown_mqtt_key", "[mqtt]\nport = 1883\n", {}, "FILE:2: mqtt.port: not a setting"},
        ConfigCase{"unknown_table", "[scenery]\nx = 1\n", {}, "FILE:1: scenery: not a setting"},
        ConfigCase{"config_is_no_key", "config = \"/etc/other.toml\"\n", {}, "FILE:1: config: not a setting"},
        ConfigCase{"option_spelling", "--listen = [\"127.0.0.1:1\"]\n", {}, "FILE:1: "},
        ConfigCase{"string_for_an_array", "listen = \"127.0.0.1:1\"\n", {}, "FILE:1: listen: give an array of strings"},
        ConfigCase{"number_in_an_array", "allow-origin = [\n  \"http://a.example\",\n  8080,\n]\n", {},
                   "FILE:3: allow-origin: give strings"},
        ConfigCase{"array_for_a_string", "token-file = [\"/t\"]\n", {}, "FILE:1: token-file: give a string"},
        ConfigCase{"mqtt_not_a_table", "mqtt = \"mqtt://a\"\n", {}, "FILE:1: mqtt: give a table"},
        ConfigCase{"text_for_a_number", "[mqtt]\nurl = \"mqtt://a\"\nkeepalive = \"30\"\n", {},
                   "FILE:3: mqtt.keepalive: give a whole number"},
        // The value readers are the command line's, their words told of the key.
        ConfigCase{"bad_address_on_its_line", "listen = [\n  \"127.0.0.1:1\",\n  \"localhost:2\",\n]\n", {},
                   "FILE:3: listen localhost:2: \"localhost\" is not an IPv4 or IPv6 address literal"},
        ConfigCase{"keepalive_out_of_range", "[mqtt]\nurl = \"mqtt://a\"\nkeepalive = 3\n", {},
                   "FILE:3: mqtt.keepalive takes a number of seconds from 5 to 3600"},
        ConfigCase{"bad_broker_url", "[mqtt]\nurl = \"http://a\"\n", {}, "FILE:2: mqtt.url takes mqtt://HOST"},
        ConfigCase{"empty_token_file", "token-file = \"\"\n", {}, "FILE:1: token-file needs a file name"},
        ConfigCase{"earliest_fault_first", "zzz = 1\nlisten = \"x\"\n", {}, "FILE:1: zzz: not a setting"},
        ConfigCase{"syntax", "listen = [\"127.0.0.1:1\"\ntoken-file = \"/t\"\n", {}, "FILE:2: "},
        ConfigCase{"key_twice", "token-file = \"/a\"\ntoken-file = \"/b\"\n", {}, "FILE:2: "},
        // The command line's own faults stay as they were.
        ConfigCase{"command_line_fault", "", {"--listen", "localhost:1"}, "--listen localhost:1: "}),
    [](const testing::TestParamInfo<ConfigCase>& info) { return std::string(info.param.name); });

TEST(ServeConfigAbsent, IsAnErrorOnlyWhenNamed)
{
    std::vector<std::string> words{"pelvan-serve", "--config", "/nonexistent/pelvan-serve.toml"};
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    ServeOptions options;
    std::string error;
    EXPECT_FALSE(load_serve_options(static_cast<int>(argv.size()), argv.data(), options, error));
    EXPECT_EQ(error, "cannot read the configuration file /nonexistent/pelvan-serve.toml: No such file or directory");
    // --help needs no file.
    words.push_back("--help");
    // Adding --help may have moved the strings, which would leave the old pointers dangling, so
    // the list is rebuilt from scratch.
    argv.clear();
    for (std::string& word : words) argv.push_back(&word[0]);
    ServeOptions help;
    // The same missing file is still named here, so success shows that help takes precedence over
    // reading it.
    EXPECT_TRUE(load_serve_options(static_cast<int>(argv.size()), argv.data(), help, error)) << error;
    EXPECT_TRUE(help.help);
}

}  // namespace
