# Sourced by the scripts that build and test: how many processors they take.
# TIDEWELL_JOBS=N in the environment takes N, so that a run on a shared
# machine leaves the rest to others; without it, every processor.
tidewell_jobs() {
  local n=${TIDEWELL_JOBS:-}
  if [ -z "$n" ]; then
    nproc
  elif [[ "$n" =~ ^[1-9][0-9]*$ ]]; then
    echo "$n"
  else
    echo "TIDEWELL_JOBS=$n: give a whole number of processors, 1 or more" >&2
    return 1
  fi
}
