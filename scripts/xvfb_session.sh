# Sourced by the tests that run Corvid in real windows, with `work` a scratch folder: starts Xvfb
# on a display it picks itself (tests running side by side never share one), waits until it
# answers, and exports a session with a config and a runtime folder of its own under $work, so
# that neither another test's Corvid nor the user's is reached. Sets `xvfb` to the server's pid
# for the caller's cleanup; exits 1 if it never starts.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" >"$work/xvfb.log" 2>&1 &
xvfb=$!
# A loaded machine may take a while to start it.
for _ in $(seq 600); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=:$(head -n1 "$work/display")
for _ in $(seq 300); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getmouselocation >/dev/null 2>&1 || { echo "FAIL: Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime QT_QPA_PLATFORM=xcb
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
