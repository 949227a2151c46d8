# The README's commands. Each installs what is missing first, so a fresh Debian machine needs nothing else.
ARGS ?=
JOBS ?= $(shell nproc)
# make fuzz: seconds per fuzz target, and which targets (all when empty).
FUZZ_SECONDS ?= 180
FUZZ_TARGETS ?=
# make test WERROR=ON: compiler warnings fail the build (CI does this; see .ci/run).
WERROR ?= OFF
# make install: where the program, its systemd unit and documentation go (DESTDIR is honoured).
PREFIX ?= /usr/local

.PHONY: deps release-config asan run test bench fuzz install deb clean

deps:
	@scripts/install-deps

release-config: deps
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DRVL_TESTS=OFF -DCMAKE_INSTALL_PREFIX=$(PREFIX)

asan: deps
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DRVL_SANITIZE=ON -DRVL_BENCH=OFF -DRVL_WERROR=$(WERROR)
	cmake --build build/asan -j $(JOBS)

run: release-config
	cmake --build build/release --target rvl -j $(JOBS)
	build/release/rvl $(ARGS)

test: asan
	cd build/asan && ctest --output-on-failure -j $(JOBS)

bench: release-config
	@scripts/install-deps bench
	cmake --build build/release -j $(JOBS)
	bench/run-all build/release

install: release-config
	cmake --build build/release --target rvl -j $(JOBS)
	DESTDIR=$(DESTDIR) cmake --install build/release

# A Debian package of the same files for /usr, its library dependencies found by dpkg-shlibdeps.
deb: deps
	cmake -S . -B build/deb -G Ninja -DCMAKE_BUILD_TYPE=Release -DRVL_TESTS=OFF -DRVL_BENCH=OFF -DCMAKE_INSTALL_PREFIX=/usr
	cmake --build build/deb -j $(JOBS)
	cd build/deb && cpack
	@ls build/deb/rvl_*.deb

# libFuzzer needs clang; only this command installs it (scripts/install-deps fuzz).
fuzz:
	@scripts/install-deps fuzz
	cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang-16 \
	  -DCMAKE_CXX_COMPILER=clang++-16 -DRVL_FUZZ=ON -DRVL_TESTS=OFF -DRVL_BENCH=OFF
	cmake --build build/fuzz -j $(JOBS)
	tests/fuzz/run build/fuzz $(FUZZ_SECONDS) $(FUZZ_TARGETS)

clean:
	rm -rf build
