# What the scripts that run pelvan-serve.exe under Wine share; sourced, after
# each has defined fail().

# This Wine has no preloader to keep the shared user data's page
# (0x7ffe0000) free: with address space layout randomisation, a program's
# native heap lands anywhere in the gigabyte above the loader, and about once
# in 1,700 starts it covers that page ("failed to map the shared user data")
# and the program does not start. Without the randomisation the heap follows
# the loader. Every Wine program here runs with it off, as do the programs
# it starts (the personality is inherited).
no_aslr=(setarch "$(uname -m)" -R)

# Wine takes the command line and file names in the locale's character set:
# UTF-8, whatever the session's own (a fresh system has no locale set, and
# the C locale would turn a Korean folder name into question marks).
export LC_ALL=C.UTF-8

# check_imports OBJDUMP PROGRAM.exe "DLL ...": fails unless the program
# imports only those DLLs (Windows' own: anything else would have to be
# shipped beside it).
check_imports() {
  local objdump=$1 program=$2 allowed=" $3 " dlls dll
  dlls=$("$objdump" -p "$program" | sed -n 's/^[[:space:]]*DLL Name: //p' | tr 'a-z' 'A-Z' | sort)
  [ -n "$dlls" ] || fail "$objdump lists no imports of $program"
  for dll in $dlls; do
    [[ $allowed == *" $dll "* ]] || fail "$program imports $dll"
  done
  echo "ok: imports only $(echo $dlls)"
}

# use_wine_prefix WORK-DIR: the Wine prefix is WINEPREFIX when set (the one
# that all the service tests of a word size share, one at a time: the
# fixture wine_service.ARCH.prefix makes it), else WORK-DIR/prefix; made
# here once. Made outside any network namespace, and its first process
# writes to a file, not a pipe: Wine's services would keep a pipe open.
# Wine's HID bus goes without SDL, so that it takes the emulated hidraw nodes.
use_wine_prefix() {
  local work=$1
  mkdir -p "$work"
  export WINEPREFIX=${WINEPREFIX:-$work/prefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    rm -rf "$WINEPREFIX"
    # wineboot may return while the prefix's programs are still being set up
    # (on two busy cores reg.exe was not there yet): its session ends first.
    { "${no_aslr[@]}" /usr/lib/wine/wine64 wineboot -i && wineserver -w &&
      "${no_aslr[@]}" /usr/lib/wine/wine64 reg add 'HKLM\System\CurrentControlSet\Services\winebus' /v 'Enable SDL' /t REG_DWORD /d 0 /f
    } </dev/null >"$work/wineboot.log" 2>&1 || fail "making the Wine prefix (see $work/wineboot.log)"
    wineserver -w
    touch "$WINEPREFIX/.ready"
  fi
}

# in_own_namespace WORK-DIR ARGUMENT...: run outside, makes the prefix, runs
# this script again with ARGUMENTS in a network namespace of its own with
# loopback alone, so that no other test's requests reach what it starts,
# ends the Wine session whatever happened there, and exits with the
# script's status (all of it without address space layout randomisation:
# no_aslr); run inside, brings loopback up and returns.
in_own_namespace() {
  local work=$1 rc
  shift
  if [ "${WINE_IN_OWN_NAMESPACE:-}" = 1 ]; then
    ip link set lo up || fail "no loopback in the namespace"
    return 0
  fi
  use_wine_prefix "$work"
  WINE_IN_OWN_NAMESPACE=1 unshare -n "${no_aslr[@]}" bash "$0" "$@"
  rc=$?
  wineserver -k 2>/dev/null
  exit $rc
}
