# Tavlen: `make run` starts the application, `make test` runs every test.
# Both install what is missing first (scripts/setup).

JOBS    ?= $(shell nproc)
BUILD   ?= build
ASAN    ?= build-asan
TSAN    ?= build-tsan
FUZZDIR ?= build-fuzz
FUZZ_SECONDS ?= 60
CMAKE_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The plain tree builds the program, the programs the host and page suites start, and the tests of
# the program's own memory. The native unit tests are compiled once, in the address sanitizer's
# tree, and run there; the thread sanitizer's tree builds the threaded ones. Every tree is a unity
# build: a few large translation units instead of hundreds compile in half the time (the plain
# tree 680 → 350 cpu-s from an empty cache), which a two-core machine's cold run needs.
PLAIN_FLAGS ?= $(CMAKE_FLAGS) -DTAVLEN_UNIT_TESTS=OFF -DCMAKE_UNITY_BUILD=ON
# The maker's contact the map tile requests name (kept in the build's cache once given):
# make build MAKER_SITE=https://maker.site MAKER_EMAIL=maps@maker.site
MAKER_FLAGS = $(if $(MAKER_SITE),-DTAVLEN_MAKER_SITE="$(MAKER_SITE)") $(if $(MAKER_EMAIL),-DTAVLEN_MAKER_EMAIL="$(MAKER_EMAIL)")
# ccache: objects are found again from any checkout (paths are taken relative to the checkout's
# top and the working folder is not hashed), so CI's fresh clone reuses the session's objects.
export CCACHE_BASEDIR  ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true
export CCACHE_MAXSIZE  ?= 25G
SAN_FLAGS ?= -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTAVLEN_BENCH=OFF -DCMAKE_UNITY_BUILD=ON -DTAVLEN_PAGE_QUALITY=4

.PHONY: setup build build-asan build-tsan frontend run test test-native test-asan test-tsan \
        test-host test-frontend test-e2e check-layers bench fuzz clean dev unused-host package random-sync

setup:
	@scripts/setup

frontend: setup
	@if [ -f frontend/package.json ]; then cd frontend && npm run --silent build; fi

build: setup frontend
	@cmake -S . -B $(BUILD) $(PLAIN_FLAGS) $(MAKER_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: setup frontend
	@cmake -S . -B $(ASAN) $(SAN_FLAGS) -DTAVLEN_SANITIZE=ON >/dev/null
	@cmake --build $(ASAN) -j $(JOBS) --target native_tests

build-tsan: setup frontend
	@cmake -S . -B $(TSAN) $(SAN_FLAGS) -DTAVLEN_TSAN=ON >/dev/null
	@cmake --build $(TSAN) -j $(JOBS) --target native_tests

run: build
	@$(BUILD)/tavlen

# The release archive of the program's folder with its signature and update manifest, signed with
# the Ed25519 key in KEY (PEM, kept outside the repository): make package KEY=release.pem
# [MAKER_SITE=https://… MAKER_EMAIL=…] [PACKAGE_URL=https://host/production/] [NOTES=notes.md]
# [PACKAGE_OUT=package]. It refuses a build whose map-tile contact is still a placeholder.
PACKAGE_OUT ?= package
package: build
	@if [ -z "$(KEY)" ]; then echo "make package KEY=path/to/ed25519-private-key.pem"; exit 2; fi
	@node scripts/package.mjs --release --build $(BUILD) --key "$(KEY)" --out "$(PACKAGE_OUT)" \
	  $(if $(PACKAGE_URL),--url "$(PACKAGE_URL)") $(if $(NOTES),--notes "$(NOTES)")

# Vite's dev server for quick work on the page, against a running host: start `tavlen --serve`,
# then `make dev SERVE=http://127.0.0.1:PORT` and open http://localhost:1420/?token=TOKEN.
dev: setup
	@if [ -z "$(SERVE)" ]; then echo "make dev SERVE=http://127.0.0.1:PORT (the address tavlen --serve printed)"; exit 2; fi
	@cd frontend && TAVLEN_SERVE=$(SERVE) npx vite

# The plain tree first; the sanitizer trees build at the lowest priority side by side with the
# suites that need only the plain tree (they fill what the suites' waits leave idle), and their
# tests run once they are built. The build's time heads the table run-tests prints.
test:
	@start=$$(date +%s); $(MAKE) --no-print-directory build && \
	  TAVLEN_BUILD_SECONDS=$$(( $$(date +%s) - start )) TAVLEN_SANITIZER_FLAGS="$(SAN_FLAGS)" \
	  scripts/run-tests $(BUILD) $(ASAN) $(TSAN)

# Each suite on its own; `make test` runs them all side by side. The native unit tests are the
# address sanitizer's suite; test-native runs the plain tree's tests of the program's memory.
test-native: build
	@scripts/run-tests --only native $(BUILD)

test-asan: build-asan
	@scripts/run-tests --only asan $(BUILD) $(ASAN)

test-tsan: build-tsan
	@scripts/run-tests --only tsan $(BUILD) $(ASAN) $(TSAN)

test-host: build
	@scripts/run-tests --only host $(BUILD)

test-frontend: build
	@scripts/run-tests --only frontend $(BUILD)

test-e2e: build
	@scripts/run-tests --only e2e $(BUILD)

check-layers: setup
	@cmake -S . -B $(BUILD) $(PLAIN_FLAGS) >/dev/null
	@scripts/check-layers $(BUILD)

# The host's functions the program never calls, less scripts/unused-host-functions.allow; builds
# a tree of its own (build-gc) and fails when it lists one.
unused-host: setup
	@JOBS=$(JOBS) scripts/unused-host-functions build-gc

# The two-computer random schedules at length (make test runs three fixed seeds): SCHEDULES=500
# by default, from a seed taken from the clock; SEED=<n> to start from a given seed.
RANDOM_SCHEDULES ?= 500
random-sync: build
	@mkdir -p /tmp/random-sync && TMPDIR=/tmp/random-sync SCHEDULES=$(RANDOM_SCHEDULES) \
	  frontend/node_modules/.bin/playwright test -c tests/e2e/playwright.config.mjs \
	  tests/e2e/two_computers_random.test.mjs --workers=2

# The benchmarks are built only here; `make build` leaves them out.
bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target benchmarks
	@scripts/run-bench $(BUILD)

fuzz: setup
	@CC=clang-19 CXX=clang++-19 cmake -S . -B $(FUZZDIR) $(CMAKE_FLAGS) -DTAVLEN_FUZZ=ON -DTAVLEN_TESTS=OFF -DTAVLEN_BENCH=OFF >/dev/null
	@cmake --build $(FUZZDIR) -j $(JOBS)
	@scripts/run-fuzz $(FUZZDIR) $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD) $(ASAN) $(TSAN) $(FUZZDIR)
