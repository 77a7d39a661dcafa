# The set-up commands of the README:
#   make          release build, then what to run and how to install it
#   make release  the release build alone
#   make run      release build, then the console in the current directory
#                 (options through ARGS: make run ARGS=--utf8)
#   make test     AddressSanitizer + UBSan build, then the whole suite via CTest
#   make bench    release build of the benchmarks, then peer_bench with its
#                 defaults (options through ARGS: make bench ARGS="-n 20000")
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
RELEASE_DIR := build/release
TEST_DIR := build/test
BENCH_DIR := build/bench
ARGS ?=

.PHONY: all run test deps release bench bench-deps clean

all: release
	@echo
	@echo "Built in $(RELEASE_DIR)."
	@echo "  the console:  make run   (or $(RELEASE_DIR)/demo/tarvelo-demo)"
	@echo "  install:      cmake --install $(RELEASE_DIR) --prefix /opt/tarvelo"
	@echo "  the suite:    make test"

deps:
	@sh scripts/ensure-deps.sh

release: deps
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DTARVELO_BUILD_TESTS=OFF
	cmake --build $(RELEASE_DIR) -j $(JOBS)

run: release
	@./$(RELEASE_DIR)/demo/tarvelo-demo $(ARGS)

test: deps
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=Debug -DTARVELO_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure -j $(JOBS)

bench-deps:
	@sh scripts/ensure-bench-deps.sh

bench: deps bench-deps
	cmake -S . -B $(BENCH_DIR) -DCMAKE_BUILD_TYPE=Release -DTARVELO_BUILD_BENCH=ON -DTARVELO_BUILD_TESTS=OFF
	cmake --build $(BENCH_DIR) -j $(JOBS) --target peer_bench
	./$(BENCH_DIR)/bench/peer_bench $(ARGS)

clean:
	rm -rf build
