#!/usr/bin/env bash
# Runs each fuzz target for a bounded time, starting from its committed seeds
# and the corpus of earlier runs, and stops at the first finding.
#   run_fuzzers.sh BUILD_DIR SECONDS [TARGET ...]    targets: call_sequence saved_state template digest random
# New inputs go to BUILD_DIR/corpus/TARGET, findings to BUILD_DIR/findings/.
set -euo pipefail
build=$1
seconds=$2
shift 2
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(call_sequence saved_state template digest random)
source_dir=$(cd "$(dirname "$0")" && pwd)

mkdir -p "$build/findings"
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  log="$build/findings/$target.log"
  echo "fuzzing $target for $seconds s"
  # The timeout catches a call that never returns; C_WaitForSlotEvent is
  # always called with CKF_DONT_BLOCK.
  if ! env -u DEBUG "$build/fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
      -print_final_stats=1 -artifact_prefix="$build/findings/$target-" \
      "$build/corpus/$target" "$source_dir/corpus/$target" > "$log" 2>&1; then
    tail -n 40 "$log"
    echo "FAIL: $target found a fault; its input is in $build/findings/"
    exit 1
  fi
  grep -E '^stat::number_of_executed_units|^#[0-9]+.*DONE' "$log" | sed "s/^/  $target: /"
done
