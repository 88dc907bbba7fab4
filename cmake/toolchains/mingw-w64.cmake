# Cross build for Windows with Debian's MinGW-w64, for the processor that the
# including file sets in CMAKE_SYSTEM_PROCESSOR (i686 or x86_64). The win32
# thread model: nothing of pelvan-output.exe or pelvan-list.exe needs a
# threading library. A tree that also builds pelvan-serve.exe
# (PELVAN_WINDOWS_SERVICE, as the windows presets do) takes the posix model,
# for std::thread and std::mutex, linked statically; the other programs keep
# no thread-local variables there, which would bring winpthreads with them
# (common/per_thread.h).
set(CMAKE_SYSTEM_NAME Windows)
set(mingw_triplet ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
if(PELVAN_WINDOWS_SERVICE)
  set(mingw_thread_model posix)
else()
  set(mingw_thread_model win32)
endif()
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES PELVAN_WINDOWS_SERVICE)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-${mingw_thread_model})
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-${mingw_thread_model})
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
