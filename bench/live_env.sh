# Sourced by the live benchmarks: a virtual display, a sound server with a null sink and
# the packages they need. Everything lives in one scratch folder and goes when the
# script that sourced this exits.

live_env_packages() {
  local missing=()
  for p in "$@"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "installing ${missing[*]}" >&2
  if [ "$(id -u)" -eq 0 ]; then apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null
  else sudo apt-get install -y --no-install-recommends "${missing[@]}" >/dev/null; fi
}

# UNPRIVILEGED=1: the program runs as nobody, which may not raise its threads' priority.
LIVE_AS=()
[ "${UNPRIVILEGED:-0}" = 1 ] && LIVE_AS=(setpriv --reuid=65534 --regid=65534 --clear-groups)

live_env_start() {
  LIVE_DIR=$(mktemp -d /tmp/vostrel-live-bench.XXXXXX)
  [ ${#LIVE_AS[@]} -gt 0 ] && chmod 777 "$LIVE_DIR"
  LIVE_PIDS=()
  trap live_env_stop EXIT
  # The display: software GL, as on a machine without a graphics driver.
  local n=$((100 + RANDOM % 800))
  Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp >"$LIVE_DIR/xvfb.log" 2>&1 &
  LIVE_PIDS+=($!)
  export DISPLAY=":$n" LIBGL_ALWAYS_SOFTWARE=1
  # The sound server, private to this run, its default sink a null sink.
  export XDG_RUNTIME_DIR="$LIVE_DIR/run" PULSE_RUNTIME_PATH="$LIVE_DIR/run/pulse" HOME="$LIVE_DIR"
  mkdir -p "$PULSE_RUNTIME_PATH"
  pulseaudio -n --daemonize=no --exit-idle-time=-1 --log-target=file:"$LIVE_DIR/pulse.log" \
    -L "module-null-sink sink_name=bench rate=48000" \
    -L "module-native-protocol-unix" >/dev/null 2>&1 &
  LIVE_PIDS+=($!)
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink bench
  if [ ${#LIVE_AS[@]} -gt 0 ]; then
    # The other user gets a socket of its own (clients keep the server's folder private)
    # and its own runtime folder.
    pactl load-module module-native-protocol-unix auth-anonymous=1 socket="$LIVE_DIR/pulse-other" >/dev/null
    mkdir -p "$LIVE_DIR/user" && chown 65534:65534 "$LIVE_DIR/user" && chmod 700 "$LIVE_DIR/user"
    LIVE_AS+=(env PULSE_SERVER="unix:$LIVE_DIR/pulse-other" PULSE_RUNTIME_PATH="$LIVE_DIR/user"
      XDG_RUNTIME_DIR="$LIVE_DIR/user" HOME="$LIVE_DIR/user")
  fi
  export SDL_AUDIODRIVER=pulseaudio
  sleep 0.5
}

live_env_stop() {
  for p in "${LIVE_PIDS[@]}"; do kill "$p" 2>/dev/null; done
  wait 2>/dev/null
  rm -rf "$LIVE_DIR"
}

# CPU seconds (user + system) of a process so far.
live_cpu_seconds() {
  local hz; hz=$(getconf CLK_TCK)
  awk -v hz="$hz" '{ sub(/^.*\) /, ""); print ($12 + $13) / hz }' "/proc/$1/stat" 2>/dev/null
}

# Context switches (voluntary and not) of all a process's threads so far.
live_ctxt_switches() {
  cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ { s += $2 } END { print s + 0 }'
}

# Each thread of a process: its id, name, and voluntary and involuntary switches so far.
live_thread_switches() {
  local t
  for t in /proc/"$1"/task/*; do
    awk -v tid="${t##*/}" -v name="$(tr ' ' '_' <"$t/comm" 2>/dev/null)" \
      '/^voluntary_ctxt_switches/ { v = $2 } /^nonvoluntary_ctxt_switches/ { n = $2 }
       END { if (name != "") print tid, name, v + 0, n + 0 }' "$t/status" 2>/dev/null
  done
}
