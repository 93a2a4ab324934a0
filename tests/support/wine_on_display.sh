#!/bin/bash
# wine_on_display.sh FACTS COMMAND...: runs COMMAND (wine and a Windows test
# program) on the X server of the "xvfb" peer (tests/peers/peer_fixture.py)
# whose facts file is FACTS. Wine opens the X display DISPLAY names when the
# program starts, so it is set here, before; and the program runs in a Wine
# prefix of its own beside the suites' one: a prefix's desktop belongs to the
# first program of its session, and the suites' programs, started without a
# display, would leave one where no window can be made. The prefix is made
# on first use (one at a time; without Wine's .NET and HTML installers, which
# would ask on the screen). Without that peer the environment stays as it is
# (the cases that need a display then skip).
facts=$1
shift
display=$(sed -n 's/^display=//p' "$facts" 2>/dev/null)
if [ -n "$display" ]; then
  export DISPLAY=$display
  export WINEPREFIX=${WINEPREFIX:-$HOME/.wine}-display
  (
    flock 9
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
      WINEDLLOVERRIDES="mscoree,mshtml=" wineboot --init >/dev/null 2>&1
    fi
  ) 9>"$WINEPREFIX.lock"
fi
exec "$@"
