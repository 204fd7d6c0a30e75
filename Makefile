# Two commands do everything on a fresh machine:
#   make run    install what the program needs and is missing, build, and start tabulink
#   make test   install what the tests need as well, build the tests with sanitizers, run them
# and `make install` puts the program under PREFIX (bin/, share/tabulink/),
# installing first what building it needs. Only make test and make bench
# install the tests' tools (clang, GoogleTest, chromium, node and the
# browser driver from the npm registry).
JOBS   ?= $(shell nproc)
ARGS   ?=
BUILD  ?= build
PREFIX ?= /usr/local

export ASAN_OPTIONS  ?= detect_leaks=1:abort_on_error=0:strict_string_checks=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS  ?= halt_on_error=1:second_deadlock_stack=1

.PHONY: all deps test-deps build run install test test-asan test-tsan test-fuzz bench bench-run clean

all: build

# What building and running the program need.
deps:
	@scripts/install-deps

# That, and what the tests and benchmarks need.
test-deps:
	@INSTALL_DEPS_AGAIN='make $(or $(MAKECMDGOALS),test-deps)' scripts/install-deps --tests

build: deps
	cmake -S . -B $(BUILD)/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTABULINK_TESTS=OFF \
	      -DCMAKE_INSTALL_PREFIX=$(PREFIX)
	cmake --build $(BUILD)/release --target tabulink -j $(JOBS)

run: build
	./$(BUILD)/release/tabulink $(ARGS)

# The program in $(PREFIX)/bin, its resources in $(PREFIX)/share/tabulink
# (DESTDIR=... stages them elsewhere first). The installed program is
# stripped; the one in $(BUILD)/release keeps the debug information, with
# the same build-id, for eu-addr2line on a crash log's frames.
install: build
	cmake --install $(BUILD)/release --prefix $(PREFIX) --strip

test: test-deps test-asan test-tsan test-fuzz

# The test builds: clang (it compiles this code about twice as fast as g++ at
# these settings), unity builds (a folder's sources compiled a few at a time),
# line tables (-g1) for the sanitizers' reports. The libraries are optimised
# (-O1), the tests themselves not (they compile faster at -O0).
TEST_CMAKE = cmake -S . -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
             "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" -DCMAKE_UNITY_BUILD=ON

# Every test under AddressSanitizer and UndefinedBehaviorSanitizer. The same
# build holds the fuzz targets: its libraries carry libFuzzer's coverage.
test-asan:
	$(TEST_CMAKE) -B $(BUILD)/asan -DTABULINK_FUZZ=ON
	cmake --build $(BUILD)/asan -j $(JOBS)
	cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS) --timeout 600 -LE '^fuzz$$'

# The threaded tests again, under ThreadSanitizer.
test-tsan:
	$(TEST_CMAKE) -B $(BUILD)/tsan -DTABULINK_TSAN=ON
	cmake --build $(BUILD)/tsan -j $(JOBS)
	cd $(BUILD)/tsan && ctest --output-on-failure -j $(JOBS) --timeout 600 --no-tests=ignore

# The readers' fuzzers, each for a bounded time on its seed corpus, from the
# AddressSanitizer build (only the fuzz targets are built when it is new).
test-fuzz:
	$(TEST_CMAKE) -B $(BUILD)/asan -DTABULINK_FUZZ=ON
	cmake --build $(BUILD)/asan --target fuzzers -j $(JOBS)
	cd $(BUILD)/asan && ctest --output-on-failure -j $(JOBS) -L '^fuzz$$'

# The benchmark programs (bench/), optimised, without the tests.
bench: test-deps
	cmake -S . -B $(BUILD)/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DTABULINK_TESTS=OFF -DTABULINK_BENCH=ON
	cmake --build $(BUILD)/bench --target benchmarks -j $(JOBS)

# Runs them, each measurement for at least BENCH_MIN_TIME seconds; more
# Google Benchmark options in BENCH_ARGS (e.g. BENCH_ARGS='--benchmark_filter=xlsx|csv').
# Each word of BENCH_ARGS reaches the programs quoted, so a filter's "|" or
# "*" is never read by the shell.
BENCH_MIN_TIME ?= 0.2
BENCH_ARGS     ?=
BENCH_QUOTED   = $(foreach arg,$(BENCH_ARGS),'$(subst ','\'',$(arg))')
bench-run: bench
	./$(BUILD)/bench/bench/bench_sheets --benchmark_min_time=$(BENCH_MIN_TIME) $(BENCH_QUOTED)
	./$(BUILD)/bench/bench/bench_import --benchmark_min_time=$(BENCH_MIN_TIME) $(BENCH_QUOTED)
	./$(BUILD)/bench/bench/bench_report --benchmark_min_time=$(BENCH_MIN_TIME) $(BENCH_QUOTED)
	./$(BUILD)/bench/bench/bench_send_batch $(BENCH_QUOTED)
	./$(BUILD)/bench/bench/bench_reply $(BENCH_QUOTED)
	./$(BUILD)/bench/bench/bench_send $(BENCH_QUOTED)
	./$(BUILD)/bench/bench/bench_prompt $(BENCH_QUOTED)
	./$(BUILD)/bench/bench/bench_contacts $(BENCH_QUOTED)
	./$(BUILD)/bench/bench/bench_runloop --benchmark_min_time=$(BENCH_MIN_TIME) $(BENCH_QUOTED)
	./$(BUILD)/bench/bench/bench_free_name --benchmark_min_time=$(BENCH_MIN_TIME) $(BENCH_QUOTED)

clean:
	rm -rf $(BUILD)
