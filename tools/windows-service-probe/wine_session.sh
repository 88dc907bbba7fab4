# What the scripts that run pelvan-serve.exe's probes under Wine share;
# sourced, after each has defined fail().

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

# use_wine_prefix WORK-DIR: WINEPREFIX is WORK-DIR/prefix, made once. Made
# outside any network namespace, and its first process writes to a file, not
# a pipe: Wine's services would keep a pipe open.
use_wine_prefix() {
  local work=$1
  mkdir -p "$work"
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  if [ ! -f "$WINEPREFIX/.ready" ]; then
    rm -rf "$WINEPREFIX"
    /usr/lib/wine/wine64 wineboot -i </dev/null >"$work/wineboot.log" 2>&1 || fail "wineboot (see $work/wineboot.log)"
    wineserver -w
    touch "$WINEPREFIX/.ready"
  fi
}
