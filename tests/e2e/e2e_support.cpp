#include "e2e_support.h"

#include <sys/stat.h>

#include <fstream>

std::string program() { return PELVAN_OUTPUT_PROGRAM; }

std::vector<std::string> record_lines(const HidrawTestbed& testbed)
{
    std::vector<std::string> lines;
    for (const WriteRecord& record : testbed.records())
        lines.push_back(std::to_string(record.unit) + " " + errno_name(record.error) + " " + hex_bytes(record.bytes));
    return lines;
}

int run_program(HidrawTestbed& testbed, const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv{program()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.timeout_seconds = kRunTimeout;
    return testbed.run(argv, options).at(0).status;
}

int run_program_unprivileged(HidrawTestbed& testbed, const std::vector<std::string>& arguments)
{
    // The build tree may lie where that user cannot reach; the testbed is shared.
    const std::string copy = testbed.root_dir() + "/pelvan-output";
    {
        std::ifstream from(program(), std::ios::binary);
        std::ofstream to(copy, std::ios::binary);
        to << from.rdbuf();
    }
    chmod(copy.c_str(), 0755);
    testbed.share_with_others();

    std::vector<std::string> argv{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    RunOptions options;
    options.timeout_seconds = kRunTimeout;
    return testbed.run(argv, options).at(0).status;
}

bool only_whole_frames(const HidrawTestbed& testbed)
{
    for (const WriteRecord& record : testbed.records())
        if (record.bytes.size() != 9) return false;
    return true;
}
