# The Linux programs are built the way Debian builds its packages
# (dpkg-buildflags with DEB_BUILD_MAINT_OPTIONS=hardening=+all): stack
# protector, fortified libc calls, format checks, full RELRO with immediate
# binding (Debian's compiler makes position-independent executables by
# default); stack-clash protection too, as newer Debian releases add it.
# Control-flow protection (-fcf-protection) is left out: Debian 12's C library
# start files carry no CET marks, so the linker would drop it anyway.
# The Windows programs keep MinGW's own ASLR and DEP (cmake/windows.cmake):
# its stack protector would need a DLL of its own.
add_compile_options(-fstack-protector-strong -fstack-clash-protection -Wformat -Werror=format-security)
# Fortified calls need an optimising build (the fuzz build turns them off:
# its sanitizers check the same calls).
add_compile_definitions($<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
add_link_options(-Wl,-z,relro -Wl,-z,now)
