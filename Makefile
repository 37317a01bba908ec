# brackmoor: build, test and demo on a Debian machine.
#   make demo               set up, build, analyse the bundled example tree
#   make demo FILE=x.xml    the same for an Open-PSA MEF file
#   make test               set up, build, run every test suite
#   make bench              run the benchmarks (not part of make test)
#   make docs               regenerate NAMESPACE and man/ from the roxygen comments
#   make check              R CMD build, then R CMD check of the tarball (part of make test)

R_LIB := $(CURDIR)/lib
JOBS ?= 2
export R_LIBS := $(R_LIB)

.PHONY: setup install docs demo test test-r test-cpp test-cpp-asan check bench clean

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

test: install test-cpp test-cpp-asan test-r check

test-r:
	Rscript tools/run_r_tests.R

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
# Any ERROR or WARNING fails the target; NOTEs are listed for reading.
check: setup
	rm -rf brackmoor.Rcheck brackmoor_*.tar.gz
	R CMD build --no-build-vignettes . >/dev/null
	MAKEFLAGS=-j$(JOBS) _R_CHECK_FORCE_SUGGESTS_=false \
	  R CMD check --no-manual --no-tests brackmoor_*.tar.gz
	@! grep -E "^Status:.*(ERROR|WARNING)" brackmoor.Rcheck/00check.log

docs: setup
	Rscript -e 'roxygen2::roxygenise(load_code = roxygen2::load_source)'

bench: install
	Rscript bench/run.R

clean:
	rm -rf build lib brackmoor.Rcheck brackmoor_*.tar.gz src/*.o src/*/*.o src/*.so
