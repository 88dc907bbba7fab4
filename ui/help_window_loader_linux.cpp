// run_help_window for the program: loads the help-window module from beside
// the program (a build tree) or from its library folder (an installed tree)
// and runs its run_x11_help_window. Without the module, the help text goes to
// standard output.
//
// The module is looked up only next to the program's own file, never through
// the environment or the library search path.
#include <dlfcn.h>
#include <limits.h>

#include <cstdio>

#include "common/program_folder_linux.h"
#include "help_text_print.h"
#include "help_window.h"
#include "help_window_module.h"

#ifndef PELVAN_HELP_MODULE_DIR
#define PELVAN_HELP_MODULE_DIR "."  // relative to the program's folder
#endif

namespace {

HelpWindowModuleEntry load_help_window_module()
{
    char program[PATH_MAX];
    if (!get_program_folder(program)) return nullptr;

    const char* const folders[] = {PELVAN_HELP_MODULE_DIR, "."};
    for (const char* folder : folders) {
        char module_path[PATH_MAX];
        const int size = std::snprintf(module_path, sizeof module_path, "%s/%s/%s", program, folder,
                                       kHelpWindowModuleName);
        if (size <= 0 || static_cast<std::size_t>(size) >= sizeof module_path) continue;
        if (void* module = dlopen(module_path, RTLD_NOW | RTLD_LOCAL))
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
