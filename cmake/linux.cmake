# The Linux program: hidraw through libudev, help window on X11.
find_package(PkgConfig REQUIRED)
pkg_check_modules(LIBUDEV REQUIRED IMPORTED_TARGET libudev)

add_library(pelvan_hid_linux OBJECT device/hid_linux.cpp)
target_link_libraries(pelvan_hid_linux PUBLIC PkgConfig::LIBUDEV)

# The help window: Xlib, with Xft and fontconfig for the Korean text.
pkg_check_modules(X11_HELP REQUIRED IMPORTED_TARGET x11 xft fontconfig)
add_library(pelvan_help_window OBJECT ui/help_window_x11.cpp ui/help_font_x11.cpp ui/help_frame_extents_x11.cpp)
target_include_directories(pelvan_help_window PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelvan_help_window PUBLIC pelvan_help_text PkgConfig::X11_HELP)

# The argument vector forms the command tail on Linux.
target_sources(pelvan_request PRIVATE frontend/command_tail_arguments.cpp)

add_executable(pelvan-output frontend/main_linux.cpp)
target_link_libraries(pelvan-output PRIVATE pelvan_request pelvan_device pelvan_hid_linux pelvan_help_window pelvan_help_text)
