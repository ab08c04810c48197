# The two everyday commands; everything else is plain CMake.
#   make demo   build (Release) and run mbfit on the bundled example
#   make test   build and run every test, then again under ASan and UBSan

JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE ?= examples/langfjordjokelen

.PHONY: demo test build build-asan clean

build:
	cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

build-asan:
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMBFIT_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)

demo: build
	@dir=$$(mktemp -d /tmp/mbfit-demo.XXXXXX) && \
	cp $(EXAMPLE)/input1.txt $(EXAMPLE)/massbaln "$$dir"/ && \
	(cd "$$dir" && $(CURDIR)/build/mbfit) && \
	echo "--- start of $$dir/resul ---" && head -n 20 "$$dir/resul" && \
	echo "--- ... ---" && tail -n 25 "$$dir/resul" && \
	echo "--- the whole report: $$dir/resul ---"

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS)
	$(MAKE) build-asan
	ctest --test-dir build-asan --output-on-failure -j $(JOBS)

clean:
	rm -rf build build-asan
