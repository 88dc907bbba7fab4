# Cross build for Windows with Debian's MinGW-w64, for the processor that the
# including file sets in CMAKE_SYSTEM_PROCESSOR (i686 or x86_64). The posix
# thread model, for std::thread and std::mutex in pelvan-serve.exe; every
# program links statically, so none needs a threading DLL beside it (the other
# programs use no threads and came out the same as with the win32 compilers).
set(CMAKE_SYSTEM_NAME Windows)
set(mingw_triplet ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${mingw_triplet}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
