# Sourced before running Windows programs here: a private, headless Wine prefix that never
# offers to install Mono or Gecko and keeps Wine's own chatter off the test output. Both loaders
# share it: wine64 for the win64 build, Wine's 32-bit loader for the product build.
export WINEPREFIX="${WINEPREFIX:-$PWD/build/wineprefix}"
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
# A prefix made while only wine64 was installed has no 32-bit system folder, and the 32-bit
# loader then fails ("could not load kernel32.dll, status c0000135"). Once this machine runs
# the 32-bit loader, such a prefix is made again.
if [ -d "$WINEPREFIX" ] && [ ! -d "$WINEPREFIX/drive_c/windows/syswow64" ] &&
    /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo "wine-env: $WINEPREFIX has no 32-bit system folder; making it again"
    /usr/lib/wine/wineserver -k 2>/dev/null || true
    rm -rf "$WINEPREFIX"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
    mkdir -p "$WINEPREFIX"
    /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1 || true
    /usr/lib/wine/wineserver -w 2>/dev/null || true
fi
# A server that outlives each program by a minute: the corpus checks start zipread.exe a few
# hundred times, and each start would otherwise bring up a new server (about a second each).
/usr/lib/wine/wineserver -p60 2>/dev/null || true
# Wine's own services start with the first program of each loader and outlive it. Started here
# with no pipes, they never hold a test's captured output open, which made that test wait for
# them (a minute or more) before it could end.
for loader in /usr/lib/wine/wine64 /usr/lib/wine/wine; do
    [ -x "$loader" ] && "$loader" cmd /c exit </dev/null >/dev/null 2>&1 || true
done
