# Sourced by the scripts: one line per stage, and a stage's whole output only when it fails.

# stage LABEL LOG COMMAND...: says LABEL, runs COMMAND with its output in LOG; on failure
# shows LOG and stops the script.
stage() {
  local label=$1 log=$2
  shift 2
  mkdir -p "$(dirname "$log")"
  echo "vostrel: $label"
  if ! "$@" >"$log" 2>&1; then
    cat "$log" >&2
    echo "vostrel: $label failed (the output above is also in $log)" >&2
    exit 1
  fi
}
