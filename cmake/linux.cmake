# The Linux program: hidraw nodes listed from sysfs, help window on X11.
find_package(PkgConfig REQUIRED)

add_library(pelvan_hid_linux OBJECT device/hid_linux.cpp device/hid_linux_path.cpp device/hidraw_sysfs_list.cpp
            device/hidraw_link_target.cpp device/sysfs_path_order.cpp)
target_include_directories(pelvan_hid_linux PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

# The help window: Xlib, with Xft and fontconfig for the Korean text, in a
# module of its own that the program loads only when it shows the window.
include(GNUInstallDirs)
# An architecture's own module, so on Debian it lives in the multiarch folder
# (lib/x86_64-linux-gnu/pelvan-output), where, unlike a folder beside the
# shared libraries in lib/, the package needs no ldconfig run.
if(CMAKE_LIBRARY_ARCHITECTURE)
  set(PELVAN_HELP_MODULE_INSTALL_DIR lib/${CMAKE_LIBRARY_ARCHITECTURE}/pelvan-output)
else()
  set(PELVAN_HELP_MODULE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pelvan-output)
endif()
file(RELATIVE_PATH PELVAN_HELP_MODULE_DIR ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_PREFIX}/${PELVAN_HELP_MODULE_INSTALL_DIR})

pkg_check_modules(X11_HELP REQUIRED IMPORTED_TARGET x11 xft fontconfig)
add_library(pelvan_help_window OBJECT ui/help_window_x11.cpp ui/help_display_x11.cpp ui/help_font_x11.cpp
            ui/help_frame_extents_x11.cpp)
target_include_directories(pelvan_help_window PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelvan_help_window PUBLIC pelvan_help_text PkgConfig::X11_HELP)
add_library(pelvan_help_text_print OBJECT ui/help_text_print.cpp)
target_link_libraries(pelvan_help_text_print PUBLIC pelvan_help_text)
# The module exports run_x11_help_window alone.
set_target_properties(pelvan_help_window pelvan_help_text pelvan_help_text_print PROPERTIES
                      POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)

add_library(pelvan-output-help MODULE $<TARGET_OBJECTS:pelvan_help_window>)
target_link_libraries(pelvan-output-help PRIVATE pelvan_help_window pelvan_help_text_print pelvan_help_text)
set_target_properties(pelvan-output-help PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})
target_link_options(pelvan-output-help PRIVATE -Wl,--no-undefined)

# What the Linux programs share: where a program's own file lies (they find what
# ships beside them from there), and standard descriptors that are open.
add_library(pelvan_common_linux OBJECT common/program_folder_linux.cpp common/standard_descriptors_linux.cpp)
target_include_directories(pelvan_common_linux PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
# Why a unit's node did not open, as pelvan-list and pelvan-serve say it.
add_library(pelvan_open_failure_linux OBJECT common/open_failure_linux.cpp)
target_include_directories(pelvan_open_failure_linux PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

add_executable(pelvan-output frontend/main_linux.cpp ui/help_window_loader_linux.cpp)
target_compile_definitions(pelvan-output PRIVATE PELVAN_HELP_MODULE_DIR="${PELVAN_HELP_MODULE_DIR}")
target_link_libraries(pelvan-output PRIVATE pelvan_request pelvan_device pelvan_hid_linux pelvan_common_linux pelvan_help_text_print
                      pelvan_help_text ${CMAKE_DL_LIBS})
# The program needs no C++ runtime library; link only what it uses.
target_link_options(pelvan-output PRIVATE -Wl,--as-needed)
# Building the program builds the module that shows its help window.
add_dependencies(pelvan-output pelvan-output-help)
