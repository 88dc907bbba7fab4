// run_help_window for the program: loads the help-window module from beside
// the program (a build tree) or from its library folder (an installed tree)
// and runs its run_x11_help_window. Without a module it may trust, the help
// text goes to standard output.
//
// The module is looked up only next to the program's own file, never through
// the environment or the library search path, and loaded only when the module
// and its folder are owned by root or by the running user and are writable by
// no one else: a copy of the program in a folder that others can write must
// not run code that another user dropped there.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "common/program_folder_linux.h"
#include "help_text_print.h"
#include "help_window.h"
#include "help_window_module.h"

#ifndef PELVAN_HELP_MODULE_DIR
#define PELVAN_HELP_MODULE_DIR "."  // relative to the program's folder
#endif

namespace {

bool is_trusted(const struct stat& status)
{
    const bool owner_trusted = status.st_uid == 0 || status.st_uid == geteuid();
    return owner_trusted && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The module in `folder`, opened through descriptors so that what is checked
// is what gets loaded: the folder as opened, the module inside it (not
// through a symbolic link), and dlopen reading that very file through
// /proc/self/fd. nullptr when it is missing or not trusted.
void* open_trusted_module(const char* folder)
{
    void* module = nullptr;
    const int folder_fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder_fd < 0) return nullptr;
    struct stat status;
    if (fstat(folder_fd, &status) == 0 && is_trusted(status)) {
        const int module_fd = openat(folder_fd, kHelpWindowModuleName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (module_fd >= 0) {
            char fd_path[32];
            std::snprintf(fd_path, sizeof fd_path, "/proc/self/fd/%d", module_fd);
            if (fstat(module_fd, &status) == 0 && S_ISREG(status.st_mode) && is_trusted(status))
                module = dlopen(fd_path, RTLD_NOW | RTLD_LOCAL);
            close(module_fd);
        }
    }
    close(folder_fd);
    return module;
}

HelpWindowModuleEntry load_help_window_module()
{
    char program[PATH_MAX];
    if (!get_program_folder(program)) return nullptr;

    const char* const folders[] = {PELVAN_HELP_MODULE_DIR, "."};
    for (const char* folder : folders) {
        char module_folder[PATH_MAX];
        const int size = std::snprintf(module_folder, sizeof module_folder, "%s/%s", program, folder);
        if (size <= 0 || static_cast<std::size_t>(size) >= sizeof module_folder) continue;
        if (void* module = open_trusted_module(module_folder))
            if (void* entry = dlsym(module, kHelpWindowModuleEntry))
                return reinterpret_cast<HelpWindowModuleEntry>(entry);
    }
    return nullptr;
}

}  // namespace

int run_help_window()
{
    const HelpWindowModuleEntry entry = load_help_window_module();
    if (entry == nullptr) {
        print_help_text();
        return 0;
    }
    return entry();
}
