// The program that a suite runs: the one built with the suite, or another
// build's (an ARM cross build) named by PELVAN_OUTPUT_PROGRAM and started
// under the emulator that PELVAN_PROGRAM_EMULATOR names (qemu-user). The
// program finds libraries in PELVAN_EMULATOR_LIBRARIES too, when set: ARM
// builds of those that only this machine's architecture has installed
// (umockdev's preload).
#pragma once

#include <cstdlib>
#include <string>
#include <vector>

inline std::string environment_value(const char* name)
{
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

inline std::string program_from_environment(const char* built)
{
    const std::string other = environment_value("PELVAN_OUTPUT_PROGRAM");
    return other.empty() ? built : other;
}

inline std::string emulator_libraries() { return environment_value("PELVAN_EMULATOR_LIBRARIES"); }

// How many times longer a deadline that only waits for the program may be:
// PELVAN_TEST_DEADLINE_FACTOR, 1 unless set, for a build that is slower by
// nature (pelvan-serve.exe under Wine). What the program loses, repeats or
// reorders never depends on it.
inline double deadline_factor()
{
    const double factor = std::atof(environment_value("PELVAN_TEST_DEADLINE_FACTOR").c_str());
    return factor > 1 ? factor : 1;
}
inline double deadline_seconds(double seconds) { return seconds * deadline_factor(); }

// The words that start `program`, with those libraries from `libraries`.
inline std::vector<std::string> program_command(const std::string& program,
                                                const std::string& libraries = emulator_libraries())
{
    std::vector<std::string> words;
    const std::string emulator = environment_value("PELVAN_PROGRAM_EMULATOR");
    if (!emulator.empty()) {
        words.push_back(emulator);
        if (!libraries.empty()) words.insert(words.end(), {"-E", "LD_LIBRARY_PATH=" + libraries});
    }
    words.push_back(program);
    return words;
}
