# Sourced by the scripts that build or run the suite: how many jobs they run
# at once (cmake --build -j, ctest -j, fuzz targets side by side). LINEAR_JOBS
# chooses it, by default one per processor of this machine. Read once at the
# script's start, so that a bad value stops the script before it does anything.
linear_jobs=${LINEAR_JOBS:-$(nproc)}
# Up to four digits: a count, never a number too large for the shell's
# arithmetic.
if ! [[ $linear_jobs =~ ^[1-9][0-9]{0,3}$ ]]; then
  echo "LINEAR_JOBS must be a whole number of parallel jobs from 1 to 9999, not \"$LINEAR_JOBS\"" >&2
  exit 2
fi
