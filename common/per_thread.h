// Storage that each thread has a copy of: the request and command buffers,
// which pelvan-serve's unit workers fill at the same time.
//
// The Windows programs run one thread, and MinGW has no native thread-local
// storage: it emulates it, and with the posix thread model (which the tree
// that builds pelvan-serve.exe takes) the emulation links a threading library
// of some 30 KB into every program. So the programs' copies of the request
// reader and the device layer are built with PELVAN_ONE_THREAD and keep these
// buffers once, as plain globals; pelvan-serve.exe has copies of its own
// with a buffer per thread (cmake/windows.cmake). Elsewhere thread-local
// storage is native and free.
#pragma once

#ifdef PELVAN_ONE_THREAD
#define PELVAN_PER_THREAD
#else
#define PELVAN_PER_THREAD thread_local
#endif
