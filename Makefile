# make run: install, build, lay out build/dist and start the program.
# make test: install, build and run every test headless.
# make test-sanitize: the same once more under AddressSanitizer and UndefinedBehaviorSanitizer.
# make test-tsan: the threaded tests under ThreadSanitizer (their widgets, if any, offscreen).
BUILD ?= build
SAN_BUILD ?= build-sanitize
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=RelWithDebInfo
# Options for all three builds (CI: -DKSW_LINE_DEBUG_INFO=ON).
EXTRA_CMAKE_FLAGS ?=

.PHONY: all deps build run test test-sanitize test-tsan bench clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) $(EXTRA_CMAKE_FLAGS)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

run: build
	cd $(BUILD)/dist && ./ZQKSW

test: build
	cd $(BUILD) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS)

test-sanitize: deps
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKSW_SANITIZE=ON -DKSW_BUILD_BENCH=OFF $(EXTRA_CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && QT_QPA_PLATFORM=offscreen \
	  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The tests that need no widgets (hand-offs between threads, driver, kit, device link, capture,
# simulated module, backup worker, address import worker) under ThreadSanitizer. Qt is not built
# for it: scripts/tsan.supp holds the reports of its own hand-overs.
TSAN_BUILD ?= build-tsan
TSAN_TESTS ?= test_core test_filing test_winmsg test_driver test_link test_capture test_e2e_capture test_address_core test_backup_worker test_import_worker test_calls_load
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DKSW_TSAN=ON -DKSW_BUILD_BENCH=OFF $(EXTRA_CMAKE_FLAGS)
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_TESTS)
	cd $(TSAN_BUILD) && for t in $(TSAN_TESTS); do \
	  bin=$$(find . -name $$t -type f -perm -u+x | head -1); \
	  QT_QPA_PLATFORM=offscreen KSW_ARTIFACTS=$(CURDIR)/$(TSAN_BUILD)/artifacts \
	  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/scripts/tsan.supp" \
	  "$$bin" || exit 1; done

# Every benchmark (a folder with its CMakeLists.txt under bench/; support/ holds shared headers) prints its figures and targets; any missed target
# fails the command after all have run.
bench: build
	@failed=""; \
	for d in bench/*/; do \
	  [ -f "$$d/CMakeLists.txt" ] || continue; \
	  name=$$(basename "$$d"); b="$(BUILD)/bench/$$name/bench_$$name"; \
	  if [ ! -x "$$b" ]; then echo "bench: $$b was not built"; failed="$$failed $$name"; continue; fi; \
	  "$$b" || failed="$$failed $$name"; \
	done; \
	if [ -n "$$failed" ]; then echo "bench: targets missed:$$failed"; exit 1; fi; \
	echo "bench: every target met"

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(TSAN_BUILD)
