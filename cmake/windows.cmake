# The Windows program: lands with the Windows backends.
message(FATAL_ERROR "The Windows program is not built yet")
