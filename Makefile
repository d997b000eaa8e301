# Top-level build: the firmware image (cross-compiled), the board emulator,
# the tests and the benchmark. `make run` and `make test` install what is
# missing first. `make help` lists the targets and the variables.
#
# Make cannot name a file whose path holds a blank, so every target and
# prerequisite here is relative to this folder; the commands are given the
# absolute paths, quoted, and so a checkout in "my projects/vuzo" builds.

BUILD        ?= build
ROOT         := $(CURDIR)
FIRMWARE_DIR := $(BUILD)/firmware
EMULATOR_DIR := $(BUILD)/emulator
MEDIA_DIR    := $(BUILD)/media
MEDIA_TOOL   := $(EMULATOR_DIR)/mediapack/vuzo-media
JOBS         ?= $(shell nproc)
RUN_SECONDS  ?= 0
RUN_OUT      ?= $(BUILD)/demo
# The manifest of the pack `make run` loads: MEDIA=path/to/manifest.txt for
# another one (e.g. made by vuzo-media with the user's own files).
MEDIA        ?= $(MEDIA_DIR)/manifest.txt
# VERBOSE=1 shows every command as it runs; otherwise a line a step.
VERBOSE      ?=

# The same path from the firmware's folder, where its own make runs.
FIRMWARE_FROM_FIRMWARE := $(if $(filter /%,$(FIRMWARE_DIR)),$(FIRMWARE_DIR),../$(FIRMWARE_DIR))
# cmake_build TARGETS...: quiet, a build's log is shown only if it fails,
# and its warnings either way.
ifeq ($(VERBOSE),)
  QUIET_MAKE  := -s --no-print-directory
  say = @echo "$(1)"
  cmake_build = log="$(ROOT)/$(EMULATOR_DIR)/build.log"; \
	if cmake --build "$(ROOT)/$(EMULATOR_DIR)" -j $(JOBS) $(1) >"$$log" 2>&1; then \
		grep -A4 'warning:' "$$log" || true; \
	else cat "$$log"; exit 1; fi
else
  QUIET_MAKE  := --no-print-directory
  say = @true
  cmake_build = cmake --build "$(ROOT)/$(EMULATOR_DIR)" -j $(JOBS) $(1) --verbose
endif
# ctest on the build folder $(1): JOBS tests that keep a core busy at a
# time, and beside them those that mostly wait (emulator/CMakeLists.txt
# sorts them), up to TEST_JOBS tests at once. The busy ones share JOBS slots
# of a "cpu" resource, written down in the folder's cpu-slots.json.
TEST_JOBS    ?= $(shell echo $$(( $(JOBS) + 8 )))
ctest_run = printf '{"version":{"major":1,"minor":0},"local":[{"cpu":[{"id":"0","slots":%s}]}]}\n' "$(JOBS)" \
	>"$(1)/cpu-slots.json" && ctest --test-dir "$(1)" --output-on-failure -j $(TEST_JOBS) --resource-spec-file "$(1)/cpu-slots.json"
# What `make run` needs; `make test` builds the tests as well.
TOOLS := vuzo-emu vuzo-media vuzo-load-script

.PHONY: all deps firmware configure emulator tools media load-script run test test-no-skip bench clean help

all: firmware emulator media load-script

help:
	@echo "make run          build the player and run it: in a window with a display, else the demo tour headless"
	@echo "make test         build everything and run every test"
	@echo "make all          the firmware, the emulator with its tests, the media pack and the load script"
	@echo "make firmware     the firmware image, in $(FIRMWARE_DIR)/ (vuzo.elf, vuzo.bin, vuzo.map, vuzo.size)"
	@echo "make emulator     the emulator, the media tool and the tests, in $(EMULATOR_DIR)/"
	@echo "make tools        only vuzo-emu, vuzo-media and vuzo-load-script"
	@echo "make configure    cmake's set-up of $(EMULATOR_DIR)/ (every build of the emulator does it first)"
	@echo "make media        the default media pack, in $(MEDIA_DIR)/"
	@echo "make load-script  $(BUILD)/vuzo-load.gdb, which puts the player and MEDIA on a real board through gdb"
	@echo "make test-no-skip every test with the busy waits executed instead of skipped"
	@echo "make coverage     every test with the firmware's line coverage: $(BUILD)/coverage/html/index.html"
	@echo "make sanitize     every test under AddressSanitizer and UndefinedBehaviorSanitizer, in $(BUILD)/sanitize/"
	@echo "make soak         an hour of board time of random presses against the player for each of SOAK_SEEDS"
	@echo "make fuzz         each parser under libFuzzer for FUZZ_SECONDS (clang), in $(BUILD)/fuzz/"
	@echo "make bench        the speed benchmark: board seconds per wall second, with and without skipping;"
	@echo "                  and a saved board's size and the time to save and load it"
	@echo "make race         the race hunt: the player's scenarios under RACE_SEEDS jitter seeds of the interrupts"
	@echo "make deps         install the Debian packages the build needs (make run and make test do it first)"
	@echo "make clean        remove $(BUILD)/"
	@echo ""
	@echo "Variables:"
	@echo "  MEDIA=FILE       the manifest of the pack make run and load-script use (now: $(MEDIA))"
	@echo "  RUN_SECONDS=N    board seconds of make run's window (0, the default: until closed)"
	@echo "  RUN_OUT=DIR      where the headless tour keeps its console, pictures and sound (now: $(RUN_OUT))"
	@echo "  SOAK_SEEDS=...   the soak's random scripts: 1, 7, 1-64, 1,5,9-12 (now: $(SOAK_SEEDS))"
	@echo "  SOAK_JOBS=N      soak seeds run at once (now: $(SOAK_JOBS))"
	@echo "  FUZZ_SECONDS=N   how long make fuzz runs each target (now: $(FUZZ_SECONDS))"
	@echo "  FUZZ_TARGETS=... the targets make fuzz runs (default: all)"
	@echo "  BUILD=DIR        the build folder (now: $(BUILD))"
	@echo "  JOBS=N           parallel compile jobs, and tests that keep a core busy (now: $(JOBS))"
	@echo "  TEST_JOBS=N      tests at once, those that mostly wait included (now: $(TEST_JOBS))"
	@echo "  VERBOSE=1        show every command"

deps:
	@VERBOSE="$(VERBOSE)" ./scripts/install-deps.sh

firmware: deps
	$(call say,firmware: building $(FIRMWARE_DIR)/vuzo.bin)
ifeq ($(VERBOSE),)
	@log="$(ROOT)/$(BUILD)/firmware.log"; mkdir -p "$(ROOT)/$(BUILD)"; \
	if $(MAKE) $(QUIET_MAKE) -C firmware BUILD="$(FIRMWARE_FROM_FIRMWARE)" >"$$log" 2>&1; then \
		grep -A4 'warning:' "$$log" || true; \
	else cat "$$log"; exit 1; fi
else
	@$(MAKE) $(QUIET_MAKE) -C firmware BUILD="$(FIRMWARE_FROM_FIRMWARE)"
endif

# Configured on every call: cheap, and it keeps the build's paths current.
configure: deps
	@cmake -S emulator -B "$(ROOT)/$(EMULATOR_DIR)" -DCMAKE_BUILD_TYPE=Release \
		-DVUZO_FIRMWARE_DIR="$(ROOT)/$(FIRMWARE_DIR)" -DVUZO_MEDIA_DIR="$(ROOT)/$(MEDIA_DIR)" \
		>/dev/null

tools: configure
	$(call say,emulator: building vuzo-emu and its tools in $(EMULATOR_DIR)/)
	@$(call cmake_build,--target $(TOOLS))

emulator: configure
	$(call say,emulator: building the emulator with its tools and tests in $(EMULATOR_DIR)/)
	@$(call cmake_build,)

# The default media pack: pictures, songs and the manifest the emulator loads.
media: tools
	@$(MAKE) -s --no-print-directory $(MEDIA_DIR)/manifest.txt

$(MEDIA_DIR)/manifest.txt: $(MEDIA_TOOL)
	$(call say,media: writing the default pack in $(MEDIA_DIR)/)
	@"$(ROOT)/$(MEDIA_TOOL)" "$(ROOT)/$(MEDIA_DIR)" >/dev/null

# The gdb script that loads the image and the pack (MEDIA) into a board's RAM
# through a GDB server and starts the player: a JTAG probe's on a real
# S3CEV40, or the emulator's (vuzo-emu --empty --gdb PORT).
LOAD_SCRIPT  := $(BUILD)/vuzo-load.gdb
load-script: firmware tools media
	$(call say,load-script: writing $(LOAD_SCRIPT))
	@"$(ROOT)/$(EMULATOR_DIR)/vuzo-load-script" --firmware "$(ROOT)/$(FIRMWARE_DIR)/vuzo.elf" --media "$(MEDIA)" \
		--output "$(ROOT)/$(LOAD_SCRIPT)"

# The player in a window when there is a display; without one, the demo tour
# headless, its console, pictures and sound kept in RUN_OUT (default build/demo).
# RUN_SECONDS: board time of the windowed run (0, the default: until closed).
# MEDIA: the manifest of the pack to load (default the build's pack).
run: firmware tools media
	@RUN_SECONDS="$(RUN_SECONDS)" RUN_OUT="$(RUN_OUT)" ./scripts/run-player.sh "$(ROOT)/$(EMULATOR_DIR)/vuzo-emu" \
		"$(ROOT)/$(FIRMWARE_DIR)/vuzo.elf" "$(MEDIA)"

test: firmware emulator media
	$(call say,test: running every test (each one's output: $(EMULATOR_DIR)/Testing/Temporary/LastTest.log))
ifeq ($(VERBOSE),)
	@log="$(ROOT)/$(EMULATOR_DIR)/ctest.log"; status=0; \
	{ $(call ctest_run,$(ROOT)/$(EMULATOR_DIR)); } >"$$log" 2>&1 || status=$$?; \
	grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$$|^Test project |^Internal ctest changing |^$$' "$$log" || true; \
	exit $$status
else
	@$(call ctest_run,$(ROOT)/$(EMULATOR_DIR))
endif

# The same tests with every instruction of busy waits executed: each must
# hold both ways.
test-no-skip: firmware emulator media
	$(call say,test-no-skip: running every test with busy waits executed)
	@export VUZO_NO_SKIP=1 && $(call ctest_run,$(ROOT)/$(EMULATOR_DIR))

bench: firmware tools media
	@$(call cmake_build,--target vuzo-bench vuzo-bench-state)
	@"$(ROOT)/$(EMULATOR_DIR)/vuzo-bench" --firmware "$(ROOT)/$(FIRMWARE_DIR)/vuzo.elf" \
		--media "$(ROOT)/$(MEDIA_DIR)/manifest.txt" --tour "$(ROOT)/demo/tour.txt"
	@"$(ROOT)/$(EMULATOR_DIR)/vuzo-bench-state" --firmware "$(ROOT)/$(FIRMWARE_DIR)/vuzo.elf" \
		--media "$(ROOT)/$(MEDIA_DIR)/manifest.txt" --tour "$(ROOT)/demo/tour.txt"

clean:
	rm -rf "$(BUILD)"

# Firmware line coverage of the whole test suite: every test that runs the
# firmware leaves an lcov tracefile in $(BUILD)/coverage/runs; they are merged,
# and what lies outside this checkout's firmware sources is left out (a test
# may run an image built elsewhere, as the one of a clone in a temporary
# folder), into $(BUILD)/coverage/firmware.info; genhtml writes
# $(BUILD)/coverage/html, and the line and function totals are printed.
COVERAGE_DIR := $(BUILD)/coverage
.PHONY: coverage
coverage: firmware emulator media
	$(call say,coverage: running every test with firmware coverage on)
	@rm -rf "$(ROOT)/$(COVERAGE_DIR)" && mkdir -p "$(ROOT)/$(COVERAGE_DIR)/runs"
	@export VUZO_COVERAGE_DIR="$(ROOT)/$(COVERAGE_DIR)/runs" && \
		{ $(call ctest_run,$(ROOT)/$(EMULATOR_DIR)); } >"$(ROOT)/$(COVERAGE_DIR)/ctest.log" 2>&1 || \
		{ cat "$(ROOT)/$(COVERAGE_DIR)/ctest.log"; exit 1; }
	@cd "$(ROOT)/$(COVERAGE_DIR)/runs" && lcov -q $$(for f in *.info; do printf -- '-a %s ' "$$f"; done) \
		-o ../all.info
	@lcov -q --extract "$(ROOT)/$(COVERAGE_DIR)/all.info" "$(ROOT)/firmware/*" -o "$(ROOT)/$(COVERAGE_DIR)/firmware.info"
	@genhtml -q --output-directory "$(ROOT)/$(COVERAGE_DIR)/html" "$(ROOT)/$(COVERAGE_DIR)/firmware.info"
	@echo "HTML report: $(COVERAGE_DIR)/html/index.html"
	@lcov --summary "$(ROOT)/$(COVERAGE_DIR)/firmware.info"

# The race hunt: the player's scenarios (emulator/race/scenarios and the demo
# tour) under RACE_SEEDS jitter seeds of the interrupt requests; a finding is
# kept in emulator/race/regressions, which `make test` replays.
RACE_SEEDS ?= 64
.PHONY: race
race: firmware emulator media
	@"$(ROOT)/$(EMULATOR_DIR)/soak/vuzo-race" --firmware "$(ROOT)/$(FIRMWARE_DIR)/vuzo.elf" \
		--media "$(ROOT)/$(MEDIA_DIR)/manifest.txt" --seeds $(RACE_SEEDS) \
		--scenario "$(ROOT)"/emulator/race/scenarios/*.txt "$(ROOT)/demo/tour.txt" \
		--keep "$(ROOT)/emulator/race/regressions"

# A long soak of the player: a random script of an hour of board time and
# 10,000 events at least for each seed of SOAK_SEEDS (1, 7, 1-64, 1,5,9-12),
# SOAK_JOBS at a time (default: every core), a process each; a line a seed
# and the totals, peak memory included. A failing script is kept in
# emulator/soak/regressions, which `make test` replays.
SOAK_SEEDS   ?= $(or $(SOAK_SEED),1)
SOAK_JOBS    ?= $(shell nproc)
.PHONY: soak
soak: firmware emulator media
	@"$(ROOT)/$(EMULATOR_DIR)/soak/vuzo-soak" --firmware "$(ROOT)/$(FIRMWARE_DIR)/vuzo.elf" \
		--media "$(ROOT)/$(MEDIA_DIR)/manifest.txt" --seed $(SOAK_SEEDS) --jobs $(SOAK_JOBS) \
		--board-seconds 3600 --events 10000 --keep "$(ROOT)/emulator/soak/regressions"

# Every test again, with the emulator, the tools and the tests built under
# AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of their
# own. Leaks that belong to third-party libraries are named in the
# suppression file; leak detection itself stays on.
SANITIZE_DIR := $(BUILD)/sanitize
# Line tables are all the sanitizers' reports need to name file and line:
# -g1 keeps them and leaves out the variables and types, which make the
# sanitized objects big and slow to build and link.
SANITIZE_OPT := -O2 -g1 -DNDEBUG
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS="suppressions=$(ROOT)/emulator/sanitize/lsan.supp:print_suppressions=0"
.PHONY: sanitize
sanitize: firmware media
	$(call say,sanitize: building with AddressSanitizer and UndefinedBehaviorSanitizer in $(SANITIZE_DIR)/)
	@cmake -S "$(ROOT)/emulator" -B "$(ROOT)/$(SANITIZE_DIR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUZO_SANITIZE=ON \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$(SANITIZE_OPT)" \
		-DVUZO_FIRMWARE_DIR="$(ROOT)/$(FIRMWARE_DIR)" -DVUZO_MEDIA_DIR="$(ROOT)/$(MEDIA_DIR)" >/dev/null
	@log="$(ROOT)/$(SANITIZE_DIR)/build.log"; \
	if cmake --build "$(ROOT)/$(SANITIZE_DIR)" -j $(JOBS) >"$$log" 2>&1; then :; else cat "$$log"; exit 1; fi
	$(call say,sanitize: running every test)
	@log="$(ROOT)/$(SANITIZE_DIR)/ctest.log"; status=0; \
	export $(SANITIZE_ENV) && { $(call ctest_run,$(ROOT)/$(SANITIZE_DIR)); } >"$$log" 2>&1 || status=$$?; \
	grep -vE '^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* +Passed +[0-9.]+ sec$$|^Test project |^Internal ctest changing |^$$' "$$log" || true; \
	exit $$status

# Fuzzing with libFuzzer (clang): each target (or those in FUZZ_TARGETS) for
# FUZZ_SECONDS, from its committed corpus; findings are left in
# $(BUILD)/fuzz/findings/TARGET.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_DIR     := $(BUILD)/fuzz
.PHONY: fuzz
fuzz:
	@./scripts/install-deps.sh fuzz
	@cmake -S "$(ROOT)/emulator" -B "$(ROOT)/$(FUZZ_DIR)" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_COMPILER=clang++-19 -DVUZO_FUZZ=ON \
		-DVUZO_FIRMWARE_DIR="$(ROOT)/$(FIRMWARE_DIR)" -DVUZO_MEDIA_DIR="$(ROOT)/$(MEDIA_DIR)" >/dev/null
	@cmake --build "$(ROOT)/$(FUZZ_DIR)" -j $(JOBS) --target vuzo-fuzzers >"$(ROOT)/$(FUZZ_DIR)/build.log" 2>&1 || \
		{ cat "$(ROOT)/$(FUZZ_DIR)/build.log"; exit 1; }
	./emulator/fuzz/run-fuzzers.sh "$(ROOT)/$(FUZZ_DIR)" $(FUZZ_SECONDS) $(FUZZ_TARGETS)
