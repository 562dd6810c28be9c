# Front door: `make run` starts the program in examples/, `make test` runs every test
# in a normal and a sanitizer build.
.PHONY: all build run test test-default test-sanitize test-tsan builds install package fuzz bench format tidy clean

FUZZ_SECONDS ?= 60

all: build

build:
	cmake --preset default
	cmake --build --preset default

# Only the program: the tests and the bench are built by `make test` and `make bench`.
run:
	cmake --preset default
	cmake --build --preset default --target musdir
	cd examples && ../build/default/musdir

# Each prints one line a build, failed tests with their output, skipped tests with their
# reasons, and a summary at the end; ctest's full log stays in build/*/make-test.log.
test:
	@bash tests/run-tests default sanitize

test-default:
	@bash tests/run-tests default

test-sanitize:
	@bash tests/run-tests sanitize

# The command line's tests against a ThreadSanitizer build of the program.
test-tsan:
	@bash tests/run-tests tsan

# The other two builds that CI checks: g++ with Release optimisation and clang, every
# target of each, warnings as errors; a warning of the compiler driver, which -Werror
# leaves alone, fails it too.
builds:
	@for preset in release clang; do \
	  cmake --preset $$preset >/dev/null && \
	  cmake --build --preset $$preset --clean-first 2>&1 | tee build/$$preset/build.log && \
	  ! grep -qE 'warning:|error:|^FAILED:|build stopped' build/$$preset/build.log || { echo "$$preset: build failed or warned"; exit 1; }; \
	done

install:
	cmake --preset default
	cmake --build --preset default --target musdir musdir_docs
	cmake --install build/default $(if $(PREFIX),--prefix $(PREFIX))

package:
	cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release -DMUSDIR_TESTS=OFF -DMUSDIR_BENCH=OFF
	cmake --build build/package
	cd build/package && cpack

# libFuzzer harnesses over the whole catalogue path and the line editor (clang).
fuzz:
	bash fuzz/run $(FUZZ_SECONDS)

# The program against `cat` and against the floor of a run, on generated archives.
bench:
	bash bench/run

# Lays out by .clang-format the lines changed since FORMAT_BASE (HEAD: the changes not yet
# committed; `make format FORMAT_BASE=main` for a branch's own commits too), and no others.
FORMAT_BASE ?= HEAD
format:
	git clang-format --force $(FORMAT_BASE) -- src tests fuzz bench examples

# clang-tidy over src/ with the checks of .clang-tidy, by the default build's compile
# commands; any finding fails.
tidy:
	cmake --preset default >/dev/null
	run-clang-tidy -p build/default -quiet "$(CURDIR)/src/"

clean:
	rm -rf build
