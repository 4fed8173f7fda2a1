# Tavlen: `make run` starts the application, `make test` runs every test.
# Both install what is missing first (scripts/setup).

JOBS    ?= $(shell nproc)
BUILD   ?= build
ASAN    ?= build-asan
TSAN    ?= build-tsan
FUZZDIR ?= build-fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

.PHONY: setup build build-asan build-tsan frontend run test test-native test-asan test-tsan test-host test-frontend test-e2e bench fuzz clean

setup:
	@scripts/setup

frontend: setup
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent build; fi

build: setup frontend
	@cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: setup frontend
	@cmake -S . -B $(ASAN) $(CMAKE_FLAGS) -DTAVLEN_SANITIZE=ON -DTAVLEN_BENCH=OFF >/dev/null
	@cmake --build $(ASAN) -j $(JOBS)

build-tsan: setup frontend
	@cmake -S . -B $(TSAN) $(CMAKE_FLAGS) -DTAVLEN_TSAN=ON -DTAVLEN_BENCH=OFF >/dev/null
	@cmake --build $(TSAN) -j $(JOBS)

run: build
	@$(BUILD)/tavlen

test: build build-asan build-tsan
	@scripts/run-tests $(BUILD) $(ASAN) $(TSAN)

test-native: build
	@ctest --test-dir $(BUILD) -j $(JOBS) --output-on-failure

bench: build
	@scripts/run-bench $(BUILD)

fuzz: setup
	@CC=clang-19 CXX=clang++-19 cmake -S . -B $(FUZZDIR) $(CMAKE_FLAGS) -DTAVLEN_FUZZ=ON -DTAVLEN_TESTS=OFF -DTAVLEN_BENCH=OFF >/dev/null
	@cmake --build $(FUZZDIR) -j $(JOBS)
	@scripts/run-fuzz $(FUZZDIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(FUZZDIR)
