# The two everyday commands; everything else is plain CMake. Each first
# installs the Debian packages it lacks (tools/install-deps).
#   make demo   build (Release), run mbprep, mbfit, mbstat and mbplot on the bundled
#               example's stake table into build/demo and print the path of its report.html
#   make test   build and run every test, then again under ASan and UBSan
#   make bench  build (Release) and run the benchmarks; BENCH_FILTER selects
#   make python-install   pip install ./python into a scratch folder and use it
#   make fuzz   build the libFuzzer targets (clang) and run each FUZZ_SECONDS
#   make fuzz-regress   run each fuzz target over its seed corpus only

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
# The interpreter the Python package is built for and tested with: Debian's,
# whose numpy, pandas, pytest and pybind11 come from its packages.
PYTHON ?= $(shell test -x /usr/bin/python3 && echo /usr/bin/python3 || command -v python3)
EXAMPLE ?= examples/langfjordjokelen
FUZZ_SECONDS ?= 60
BENCH_FILTER ?= .
FUZZ_TARGETS = list_reader run point_record point_file report stat table options id_pattern

.PHONY: demo test valgrind python-install bench build build-tests build-asan build-bench build-fuzz fuzz fuzz-regress clean

# The tools alone; the tests are configured only for make test. A build/
# configured already (by make test, say) is built as it is, not configured
# again with other options (which would rebuild every file).
build:
	tools/install-deps demo
	@test -f build/CMakeCache.txt || \
	  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMBFIT_TESTS=OFF -DMBFIT_REQUIRE_ALL=OFF -DMBFIT_WERROR=OFF
	cmake --build build -j $(JOBS)

# Every tool and test; a missing dependency stops the configuration.
build-tests:
	tools/install-deps test
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DMBFIT_TESTS=ON -DMBFIT_REQUIRE_ALL=ON -DMBFIT_WERROR=ON \
	  -DMBFIT_PYTHON=ON -DPython_EXECUTABLE=$(PYTHON)
	cmake --build build -j $(JOBS)

build-asan:
	tools/install-deps test
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMBFIT_SANITIZE=ON -DMBFIT_REQUIRE_ALL=ON -DMBFIT_WERROR=ON \
	  -DMBFIT_PYTHON=ON -DPython_EXECUTABLE=$(PYTHON)
	cmake --build build-asan -j $(JOBS)

demo: build
	@dir=$(CURDIR)/build/demo && mkdir -p "$$dir" && \
	if test -x build/mbprep; then build/mbprep $(EXAMPLE)/wgms-points.csv --out "$$dir" --force; \
	else echo "--- mbprep was not built (PROJ or RE2 missing; tools/install-deps demo installs them): the example's own input files instead"; \
	  cp $(EXAMPLE)/input1.txt $(EXAMPLE)/massbaln "$$dir"/; fi && \
	(cd "$$dir" && $(CURDIR)/build/mbfit && $(CURDIR)/build/mbstat --points altitude && $(CURDIR)/build/mbplot) && \
	echo "--- start of $$dir/resul ---" && head -n 20 "$$dir/resul" && \
	echo "--- ... ---" && tail -n 25 "$$dir/resul" && \
	echo "--- the inputs: $$dir/input1.txt, massbaln$$(test -x build/mbprep && echo ', sites.csv, readings.csv (mbprep, from $(EXAMPLE)/wgms-points.csv)')" && \
	echo "--- the whole report: $$dir/resul" && \
	echo "--- the altitude model with standard errors (mbstat --points altitude): $$dir/stat/years.csv, points.csv, residuals.csv, profile.csv, summary.json" && \
	echo "--- its figures (mbplot): $$dir/plot/years.svg, altitude.svg, residuals.svg, qq.svg, sites.svg, stakes.svg, profile.svg, ela.svg$$(test -f "$$dir/plot/years.png" && echo ' (and .png)')" && \
	echo "--- open in a browser: $$dir/plot/report.html"

test: build-tests
	ctest --test-dir build --output-on-failure -j $(JOBS)
	$(MAKE) build-asan
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

# Each program once under valgrind's memcheck (run by CI).
valgrind: build-tests
	tools/valgrind-check build

# The Python package installed as a user installs it, pip from the checkout
# without network (run by CI), into a folder of its own, then imported and
# used there.
python-install:
	tools/install-deps test
	@dir=$$(mktemp -d) && trap 'rm -rf "$$dir"' EXIT && \
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PYTHON) -m pip install --quiet --no-build-isolation --no-deps --target "$$dir" ./python && \
	cd / && PYTHONPATH="$$dir" $(PYTHON) -c 'import mbfit, sys; f = mbfit.fit(mbfit.read(sys.argv[1]), points="altitude"); print("mbfit", mbfit.__version__, "installed by pip:", len(f.years), "years fitted")' $(CURDIR)/$(EXAMPLE)

build-bench:
	tools/install-deps ci
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMBFIT_BENCH=ON -DMBFIT_TESTS=OFF -DMBFIT_WERROR=ON
	cmake --build build-bench -j $(JOBS)

bench: build-bench
	build-bench/bench/mbfit_bench --benchmark_filter='$(BENCH_FILTER)'

build-fuzz:
	tools/install-deps ci
	cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" \
	  -DMBFIT_FUZZ=ON -DMBFIT_TESTS=OFF -DMBFIT_WERROR=ON
	cmake --build build-fuzz -j $(JOBS)

# New inputs go to build-fuzz/corpus/; fuzz/corpus/ is left as it is.
fuzz: build-fuzz
	@for t in $(FUZZ_TARGETS); do \
	  [ -x build-fuzz/fuzz/fuzz_$$t ] || { echo "fuzz_$$t: not built (fuzz_table needs PROJ)"; continue; }; \
	  mkdir -p build-fuzz/corpus/$$t build-fuzz/artifacts && \
	  echo "--- fuzz_$$t for $(FUZZ_SECONDS) s" && \
	  build-fuzz/fuzz/fuzz_$$t build-fuzz/corpus/$$t fuzz/corpus/$$t -max_total_time=$(FUZZ_SECONDS) \
	    -timeout=20 -artifact_prefix=build-fuzz/artifacts/ -print_final_stats=1 2>&1 | \
	    grep -E "^stat::number_of_executed_units|ERROR|SUMMARY" || exit 1; \
	done

fuzz-regress: build-fuzz
	@for t in $(FUZZ_TARGETS); do \
	  [ -x build-fuzz/fuzz/fuzz_$$t ] || { echo "fuzz_$$t: not built (fuzz_table needs PROJ)"; continue; }; \
	  out=$$(build-fuzz/fuzz/fuzz_$$t -runs=0 fuzz/corpus/$$t 2>&1) || { echo "$$out"; echo "fuzz_$$t failed"; exit 1; }; \
	  echo "fuzz_$$t: $$(echo "$$out" | tail -n 1)"; \
	done

clean:
	rm -rf build build-asan build-fuzz build-bench
