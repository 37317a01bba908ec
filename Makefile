# brackmoor: build, test and demo on a Debian machine.
#   make demo               set up, build, analyse the bundled example tree
#   make demo FILE=x.xml    the same for an Open-PSA MEF file
#   make test               set up, build, run every test suite (and a one-minute fuzz check),
#                           the package check with its vignettes, and the site with its browser test
#   make fuzz               the fuzz check for minutes: make fuzz SEED=7 MINUTES=30
#   make fuzz-asan          the same under AddressSanitizer (a separate build in build/lib-asan)
#   make bench              run the benchmarks (not part of make test)
#   make docs               regenerate NAMESPACE and man/ from the roxygen comments
#   make check              R CMD build with the vignettes, then R CMD check of the tarball (part of make test)
#   make check-cran         the same as CRAN checks it (--as-cran, offline), tests and vignettes included
#   make site               the pkgdown site into site/ (not committed)
#   make site-test          make site, then headless Chromium opens its pages and checks their links

R_LIB := $(CURDIR)/lib
JOBS ?= 2
export R_LIBS := $(R_LIB)

SEED ?= $(shell date +%s)
MINUTES ?= 10

.PHONY: setup install docs demo test test-r test-cpp test-cpp-asan fuzz fuzz-short fuzz-asan check \
        check-cran site site-test bench clean

setup:
	@bash tools/setup.sh

install: setup
	@mkdir -p $(R_LIB)
	@# R's build does not track header dependencies: after a header changes,
	@# rebuild every object rather than link stale ones.
	@if [ -f src/brackmoor.so ] && [ -n "$$(find src -name '*.h*' -newer src/brackmoor.so)" ]; then \
	  rm -f src/*.o src/*/*.o src/brackmoor.so; fi
	@JOBS=$(JOBS) bash tools/install.sh $(R_LIB)

demo: install
	@echo "Analysing $(if $(FILE),$(FILE),the bundled example inst/extdata/cooling.xml)"
	Rscript tools/demo.R $(FILE)

test: install test-cpp test-cpp-asan test-r fuzz-short check site-test

test-r:
	Rscript tools/run_r_tests.R

# The fuzz check (tools/fuzz.R): random and mutated inputs to every routine
# and user function, each case in a child R process. make test runs a short
# form with a fixed seed; make fuzz runs it for MINUTES with any SEED.
fuzz-short: install
	Rscript tools/fuzz.R --seed 1 --minutes 0.7

fuzz: install
	Rscript tools/fuzz.R --seed $(SEED) --minutes $(MINUTES)

# The same against a build instrumented with AddressSanitizer and
# UndefinedBehaviorSanitizer (flags in tools/asan.mk), installed from the
# package tarball into build/lib-asan so that ./lib and src/*.o stay as
# they are. R itself is not instrumented: the sanitizer runtimes are
# preloaded. Reports go to build/fuzz/asan-logs.
ASAN_LIB := $(CURDIR)/build/lib-asan
SANITIZER_RUNTIMES = $(shell gcc -print-file-name=libasan.so) $(shell gcc -print-file-name=libubsan.so)
fuzz-asan: setup
	rm -rf $(ASAN_LIB) build/asan && mkdir -p $(ASAN_LIB) build/asan build/fuzz/asan-logs
	cd build/asan && R CMD build --no-build-vignettes $(CURDIR) >/dev/null
	R_MAKEVARS_USER=$(CURDIR)/tools/asan.mk MAKEFLAGS=-j$(JOBS) R CMD INSTALL --no-multiarch \
	  --no-test-load --library=$(ASAN_LIB) build/asan/brackmoor_*.tar.gz >build/asan/install.log 2>&1 \
	  || { cat build/asan/install.log; exit 1; }
	@# Sanitized frames are several times larger: the depth bounds are sized
	@# for R's ordinary stack, so the sanitized run gets a larger one.
	ulimit -s 262144 && LD_PRELOAD="$(SANITIZER_RUNTIMES)" \
	  ASAN_OPTIONS=detect_leaks=0:log_path=$(CURDIR)/build/fuzz/asan-logs/asan \
	  UBSAN_OPTIONS=print_stacktrace=1:log_path=$(CURDIR)/build/fuzz/asan-logs/ubsan \
	  Rscript tools/fuzz.R --lib $(ASAN_LIB) --memory-mb Inf --seed $(SEED) --minutes $(MINUTES)

test-cpp: setup
	cmake -S tests/cpp -B build/cpp -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build build/cpp -j$(JOBS)
	cd build/cpp && ctest --output-on-failure

test-cpp-asan: setup
	cmake -S tests/cpp -B build/cpp-asan -DSANITIZE=ON >/dev/null
	cmake --build build/cpp-asan -j$(JOBS)
	@# Sanitized frames are several times larger; the depth bounds are sized
	@# for R's ordinary stack, so give the sanitized run a larger one.
	cd build/cpp-asan && ulimit -s 262144 && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure

# make test runs the R tests itself, so the check skips them (--no-tests) and
# keeps to what only it finds: documentation, examples, the package's metadata.
# The build runs the vignettes (an error in one fails it) and puts them in the
# tarball; the check then leaves them alone rather than run them twice. The
# package it installs from the tarball must list every vignette.
# Any ERROR or WARNING fails the target; NOTEs are listed for reading
# (CONTRIBUTING.md says why each remains).
check: setup
	rm -rf brackmoor.Rcheck brackmoor_*.tar.gz
	MAKEFLAGS=-j$(JOBS) R CMD build . >/dev/null
	MAKEFLAGS=-j$(JOBS) _R_CHECK_FORCE_SUGGESTS_=false \
	  R CMD check --no-manual --no-tests --ignore-vignettes brackmoor_*.tar.gz
	@! grep -E "^Status:.*(ERROR|WARNING)" brackmoor.Rcheck/00check.log
	Rscript tools/check_vignettes.R brackmoor.Rcheck

# The check CRAN runs, without network access: the tests and the vignettes
# too (several minutes).
check-cran: setup
	rm -rf brackmoor.Rcheck brackmoor_*.tar.gz
	MAKEFLAGS=-j$(JOBS) R CMD build . >/dev/null
	MAKEFLAGS=-j$(JOBS) _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_FORCE_SUGGESTS_=false \
	  R CMD check --as-cran --no-manual brackmoor_*.tar.gz
	@! grep -E "^Status:.*(ERROR|WARNING)" brackmoor.Rcheck/00check.log

# The site (pkgdown, _pkgdown.yml) from the package in ./lib, built offline.
site: install
	rm -rf site
	Rscript tools/site.R

# Headless Chromium opens the site's home page, reference index and an
# article, checks that every internal link resolves, and keeps screenshots
# in build/test-artefacts.
site-test: site
	Rscript tools/site_check.R

docs: setup
	Rscript -e 'roxygen2::roxygenise(load_code = roxygen2::load_source)'

bench: install
	Rscript bench/run.R

clean:
	rm -rf build lib site brackmoor.Rcheck brackmoor_*.tar.gz src/*.o src/*/*.o src/*.so
