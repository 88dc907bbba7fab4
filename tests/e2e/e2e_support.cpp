/*
 * Builds the command line for the program under test, runs it inside a testbed and turns the
 * recorded writes into comparable text. Both runners wait for the run to end and return its
 * status, so records read afterwards include its writes. The unprivileged runner first copies what
 * it needs into the testbed folder.
 */
#include "e2e_support.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

std::string program() { return program_from_environment(PELVAN_OUTPUT_PROGRAM); }

std::vector<std::string> program_and(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = program_command(program());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return argv;
}

std::vector<std::string> record_lines(const HidrawTestbed& testbed)
{
    std::vector<std::string> lines;
    for (const WriteRecord& record : testbed.records())
        lines.push_back(std::to_string(record.unit) + " " + errno_name(record.error) + " " + hex_bytes(record.bytes));
    return lines;
}

int run_program(HidrawTestbed& testbed, const std::vector<std::string>& arguments)
{
    const std::vector<std::string> argv = program_and(arguments);
    RunOptions options;
    options.timeout_seconds = kRunTimeout;
    // A death by signal gives 128 plus its number, so SIGSEGV (11) reads as 139; 127 means exec
    // failed.
    return testbed.run(argv, options).at(0).status;
}

int run_program_unprivileged(HidrawTestbed& testbed, const std::vector<std::string>& arguments)
{
    // The build tree may lie where that user cannot reach; the testbed is shared.
    const std::string copy = testbed.root_dir() + "/pelvan-output";
    {
        std::ifstream from(program(), std::ios::binary);
        std::ofstream to(copy, std::ios::binary);
        // The block closes the stream here: unflushed bytes would truncate the copy, and Linux
        // refuses to execute a file still open for writing.
        to << from.rdbuf();
    }
    chmod(copy.c_str(), 0755);
    // The emulator's libraries likewise.
    std::string libraries = emulator_libraries();
    if (!libraries.empty()) {
        const std::string copies = testbed.root_dir() + "/emulator-libraries";
        // Overwriting lets a second run in the same testbed repeat the copy instead of throwing.
        std::filesystem::copy(libraries, copies, std::filesystem::copy_options::recursive |
                                                     std::filesystem::copy_options::overwrite_existing);
        libraries = copies;
    }
    // Comes after the copying, because it changes modes only on files already there.
    testbed.share_with_others();

    std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (const std::string& word : program_command(copy, libraries)) argv.push_back(word);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.timeout_seconds = kRunTimeout;
    return testbed.run(argv, options).at(0).status;
}

bool only_whole_frames(const HidrawTestbed& testbed)
{
    // With no records this returns true, so it cannot show that anything was written.
    for (const WriteRecord& record : testbed.records())
        if (record.bytes.size() != 9) return false;
    return true;
}
