#!/usr/bin/env bash
# Installs what building and testing brackmoor needs on Debian, skipping what
# is already there. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(r-base-dev r-cran-rcpp r-cran-testthat r-cran-xml2 r-cran-roxygen2 r-cran-bench
          r-cran-future r-cran-future.apply r-cran-progressr r-cran-ggplot2 r-cran-igraph
          r-cran-tibble r-cran-callr
          libgtest-dev cmake make g++)

echo "Checking the system packages brackmoor needs (${#packages[@]} Debian packages)"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "  all present"
  exit 0
fi

echo "Installing with apt-get: ${missing[*]}"
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
echo "  updating the package lists"
$sudo apt-get update -qq
echo "  installing (this can take a few minutes)"
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "  done"
