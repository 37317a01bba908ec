#!/usr/bin/env bash
# Builds brackmoor and installs it into the library folder $1, one line per
# step (compiling each engine file takes most of the time: minutes on a
# loaded machine). The full build output is kept in build.log when the build
# fails, and shown.
set -uo pipefail
lib=$1
log=build.log
echo "Building brackmoor into $lib (R CMD INSTALL; the C++ engines take a few minutes)"
MAKEFLAGS=-j${JOBS:-2} R CMD INSTALL --no-multiarch --library="$lib" . 2>&1 | tee "$log" |
  while IFS= read -r line; do
    case "$line" in
      *" -shared "*) echo "  linking the native module" ;;
      *" -c "*.c*" -o "*) file=${line##* -c }; echo "  compiling ${file%% *}" ;;
      "** R") echo "  installing the R code" ;;
      "** byte-compile"*) echo "  byte-compiling the R code" ;;
      "** help") echo "  installing the help pages" ;;
      "** testing if installed package can be loaded from final"*) echo "  checking that the package loads" ;;
    esac
  done
status=${PIPESTATUS[0]}
if [ "$status" -ne 0 ]; then
  cat "$log"
  exit "$status"
fi
rm -f "$log"
echo "brackmoor installed into $lib"
