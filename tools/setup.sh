#!/usr/bin/env bash
# Installs what building and testing brackmoor needs on Debian, skipping what
# is already there. Needs root (or sudo) only when something is missing.
set -euo pipefail

packages=(r-base-dev r-cran-rcpp r-cran-testthat r-cran-xml2 r-cran-roxygen2 r-cran-bench
          r-cran-future r-cran-future.apply r-cran-progressr r-cran-ggplot2 r-cran-igraph
          r-cran-tibble r-cran-callr
          libgtest-dev cmake make g++
          r-cran-rmarkdown r-cran-knitr pandoc r-cran-shiny r-cran-dt chromium r-cran-pkgdown qpdf
          r-cran-curl r-cran-zip libssl-dev)

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

# From CRAN, for the browser tests of explore(): chromote (Debian has no
# package of it) and the packages it needs that Debian lacks.
cran_packages=(chromote)

install_cran() {
  local missing_cran=()
  for p in "${cran_packages[@]}"; do
    Rscript -e "quit(status = !requireNamespace('$p', quietly = TRUE))" >/dev/null 2>&1 ||
      missing_cran+=("$p")
  done
  if [ ${#missing_cran[@]} -eq 0 ]; then
    echo "  the CRAN packages are present"
    return 0
  fi
  echo "Installing from CRAN: ${missing_cran[*]}"
  local list
  list=$(printf '"%s",' "${missing_cran[@]}")
  # From the CRAN mirror R is configured with (Debian's R sets one).
  $sudo Rscript -e "install.packages(c(${list%,}), Ncpus = 2, quiet = TRUE)"
  for p in "${missing_cran[@]}"; do
    Rscript -e "quit(status = !requireNamespace('$p', quietly = TRUE))" >/dev/null 2>&1 || {
      echo "  could not install $p from CRAN" >&2; exit 1; }
  done
  echo "  done"
}

echo "Checking the system packages brackmoor needs (${#packages[@]} Debian packages)"
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "  all present"
  install_cran
  exit 0
fi

echo "Installing with apt-get: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
echo "  updating the package lists"
$sudo apt-get update -qq
echo "  installing (this can take a few minutes)"
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
echo "  done"
install_cran
