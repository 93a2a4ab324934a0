#!/bin/bash
# wine_on_display.sh FACTS COMMAND...: runs COMMAND (wine and a Windows test
# program) on the X server of the "xvfb" peer (tests/peers/peer_fixture.py)
# whose facts file is FACTS: Wine opens the X display DISPLAY names when the
# program starts, so it is set here, before. Without that peer the
# environment stays as it is (the cases that need a display then skip).
facts=$1
shift
display=$(sed -n 's/^display=//p' "$facts" 2>/dev/null)
if [ -n "$display" ]; then
  export DISPLAY=$display
fi
exec "$@"
