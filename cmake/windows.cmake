# The Windows program: device setup and files for the units, GDI for the help
# window. A GUI program (no console flashes up when a shortcut runs it), linked
# statically with its own start-up, so that it needs no DLL beyond Windows' own:
# KERNEL32, USER32, GDI32, SETUPAPI and msvcrt.

# Small code: every function and datum in a section of its own, so that the
# linker drops what nothing calls.
# No unwind tables either: nothing unwinds, and they would keep dead code alive.
set(pelvan_windows_code_options -Os -ffunction-sections -fdata-sections -fno-asynchronous-unwind-tables -fno-unwind-tables)

# Every text the program shows is held in code page 949 (Korean): the one UTF-8
# help text table is compiled into code page 949 bytes.
set(pelvan_korean_text_options -finput-charset=UTF-8 -fexec-charset=CP949)
target_compile_options(pelvan_help_text PRIVATE ${pelvan_korean_text_options})

add_library(pelvan_hid_win32 OBJECT device/hid_win32.cpp)
target_include_directories(pelvan_hid_win32 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(pelvan_hid_win32 PUBLIC setupapi kernel32)
# Why a unit's interface did not open, as pelvan-list and pelvan-serve.exe say it.
add_library(pelvan_open_failure_win32 OBJECT common/open_failure_win32.cpp)
target_include_directories(pelvan_open_failure_win32 PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})

add_library(pelvan_help_window OBJECT ui/help_window_win32.cpp)
target_compile_options(pelvan_help_window PRIVATE ${pelvan_korean_text_options})
target_link_libraries(pelvan_help_window PUBLIC pelvan_help_text gdi32 user32)

foreach(target pelvan_request pelvan_device pelvan_help_text pelvan_hid_win32 pelvan_open_failure_win32 pelvan_help_window)
  target_compile_options(${target} PRIVATE ${pelvan_windows_code_options})
endforeach()

# The programs run one thread: their request and command buffers are plain
# globals, so that MinGW's emulated thread-local storage costs them nothing
# (common/per_thread.h). pelvan-serve.exe links copies with a buffer per
# thread, for its unit workers.
foreach(target pelvan_request pelvan_device pelvan_hid_win32)
  target_compile_definitions(${target} PUBLIC PELVAN_ONE_THREAD)
endforeach()
if(PELVAN_WINDOWS_SERVICE)
  add_library(pelvan_request_threads OBJECT ${pelvan_request_sources})
  add_library(pelvan_device_threads OBJECT ${pelvan_device_sources})
  add_library(pelvan_hid_win32_threads OBJECT device/hid_win32.cpp)
  target_link_libraries(pelvan_hid_win32_threads PUBLIC setupapi kernel32)
  foreach(target pelvan_request_threads pelvan_device_threads pelvan_hid_win32_threads)
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${target} PRIVATE ${pelvan_windows_code_options})
  endforeach()
endif()

add_executable(pelvan-output WIN32 frontend/main_win32.cpp)
include(cmake/windows_resources.cmake)
pelvan_windows_resources(pelvan-output "pelvan-output: switches a USB warning light" "pelvan-output: USB 경광등 제어" WITH_ICONS)
target_compile_options(pelvan-output PRIVATE ${pelvan_windows_code_options})
target_link_libraries(pelvan-output PRIVATE pelvan_request pelvan_device pelvan_hid_win32 pelvan_help_window pelvan_help_text)

# The 32-bit linker decorates C names with a leading underscore.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(pelvan_entry _start_program)
else()
  set(pelvan_entry start_program)
endif()
target_link_options(pelvan-output PRIVATE
  -nostartfiles -Wl,-e,${pelvan_entry}
  -static -static-libgcc -static-libstdc++
  -s -Wl,--gc-sections)

# pelvan-serve.exe's libraries, cross-built from Debian's sources (on in the
# windows presets, off in a tree configured without them), its platform parts
# (service/), and the probes that prove them under Wine.
include(cmake/windows-service-libraries.cmake)
if(PELVAN_WINDOWS_SERVICE)
  add_subdirectory(service)
  add_subdirectory(tools/windows-service-probe)
endif()
