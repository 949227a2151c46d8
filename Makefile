# The README's commands. Each installs what is missing first, so a fresh Debian machine needs nothing else.
ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: deps release-config asan run test bench clean

deps:
	@scripts/install-deps

release-config: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRVL_TESTS=OFF

asan: deps
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRVL_SANITIZE=ON -DRVL_BENCH=OFF
	cmake --build build/asan -j $(JOBS)

run: release-config
	cmake --build build/release --target rvl -j $(JOBS)
	build/release/rvl $(ARGS)

test: asan
	cd build/asan && ctest --output-on-failure -j $(JOBS)

bench: release-config
	cmake --build build/release -j $(JOBS)
	bench/run-all build/release

clean:
	rm -rf build
