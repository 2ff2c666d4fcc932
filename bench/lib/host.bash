# Shared by the benchmark drivers under bench/ (source it): starting the dongle
# emulator on a pseudo-terminal and a host executable reading it, finding the
# dashboard's port, and stopping every process started here.

# Every process started through these functions, for stop_all.
bench_pids=()

# wait_for SECONDS COMMAND...: runs COMMAND every 0.1 s until it succeeds;
# fails when SECONDS pass first.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}

# start_emulator EMULATOR LINK OUT LOG [OPTION...]: the dongle emulator with a
# symlink LINK to its port, standard output to OUT and its log to LOG; returns
# once the link is there. Sets emulator_pid.
start_emulator() {
  local binary=$1 link=$2 out=$3 log=$4
  shift 4
  "$binary" --link "$link" "$@" >"$out" 2>"$log" &
  emulator_pid=$!
  bench_pids+=("$emulator_pid")
  wait_for 10 test -e "$link" || { cat "$log" >&2; return 1; }
}

# start_host BUILD DIR [PORTS]: BUILD's host executable, headless, on the
# database DIR/marram.sqlite and the port DIR/tty (or PORTS, a comma-separated
# list), serving on a free port; the rest of its configuration comes from
# MARRAM_* variables in the environment. Returns once it has logged its
# dashboard. Sets host_pid and host_port.
start_host() {
  local build=$1 dir=$2 ports=${3:-$2/tty}
  MARRAM_DB="$dir/marram.sqlite" MARRAM_PORT="$ports" MARRAM_HTTP_PORT=0 XDG_CONFIG_HOME="$dir/config" \
    "$build/src/cmd/marram-desktop/marram-desktop" --headless 2>"$dir/host.log" &
  host_pid=$!
  bench_pids+=("$host_pid")
  host_port=
  wait_for 20 logged_port "$dir/host.log" || { cat "$dir/host.log" >&2; return 1; }
}

# logged_port LOG: sets host_port from the dashboard address in LOG; fails
# while there is none.
logged_port() {
  host_port=$(sed -n 's|.*dashboard: http://localhost:\([0-9]*\)/.*|\1|p' "$1" 2>/dev/null)
  [ -n "$host_port" ]
}

# gone PID: the process has ended.
gone() {
  ! kill -0 "$1" 2>/dev/null
}

# stop PID: asks the process to end and waits for it (up to 10 s, then kills).
stop() {
  local pid=$1
  kill -TERM "$pid" 2>/dev/null || return 0
  wait_for 10 gone "$pid" || kill -KILL "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# stop_all: stops every process started here that still runs, newest first.
stop_all() {
  local i
  for ((i = ${#bench_pids[@]} - 1; i >= 0; i--)); do
    stop "${bench_pids[i]}"
  done
  bench_pids=()
}
