# The README's commands. Each installs what is missing first, so a fresh Debian machine needs nothing else.
ARGS ?=
JOBS ?= $(shell nproc)

.PHONY: deps release asan run test bench clean

deps:
	@scripts/install-deps

release: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build build/release -j $(JOBS)

asan: deps
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRVL_SANITIZE=ON
	cmake --build build/asan -j $(JOBS)

run: release
	build/release/rvl $(ARGS)

test: asan
	cd build/asan && ctest --output-on-failure -j $(JOBS)

bench: release
	bench/run-all build/release

clean:
	rm -rf build
