# Top-level build: the firmware image (cross-compiled), the board emulator,
# the tests and the benchmark. `make run` and `make test` install what is
# missing first.

BUILD        ?= build
BUILD_DIR    := $(abspath $(BUILD))
FIRMWARE_DIR := $(BUILD_DIR)/firmware
EMULATOR_DIR := $(BUILD_DIR)/emulator
MEDIA_DIR    := $(BUILD_DIR)/media
MEDIA_TOOL   := $(EMULATOR_DIR)/mediapack/vuzo-media
JOBS         ?= $(shell nproc)
RUN_SECONDS  ?= 0
RUN_OUT      ?= $(BUILD_DIR)/demo
# The manifest of the pack `make run` loads: MEDIA=path/to/manifest.txt for
# another one (e.g. made by vuzo-media with the user's own files).
MEDIA        ?= $(MEDIA_DIR)/manifest.txt

.PHONY: all deps firmware emulator media load-script run test bench clean

all: firmware emulator media load-script

deps:
	@./scripts/install-deps.sh

firmware: deps
	$(MAKE) -C firmware BUILD=$(FIRMWARE_DIR)

emulator: deps
	cmake -S emulator -B $(EMULATOR_DIR) -DCMAKE_BUILD_TYPE=Release -DVUZO_FIRMWARE_DIR=$(FIRMWARE_DIR) \
		-DVUZO_MEDIA_DIR=$(MEDIA_DIR) >/dev/null
	cmake --build $(EMULATOR_DIR) -j $(JOBS)

# The default media pack: pictures, songs and the manifest the emulator loads.
media: emulator
	@$(MAKE) --no-print-directory $(MEDIA_DIR)/manifest.txt

$(MEDIA_DIR)/manifest.txt: $(MEDIA_TOOL)
	$(MEDIA_TOOL) $(MEDIA_DIR)

# The gdb script that loads the image and the pack (MEDIA) into a board's RAM
# through a GDB server and starts the player: a JTAG probe's on a real
# S3CEV40, or the emulator's (vuzo-emu --empty --gdb PORT).
LOAD_SCRIPT  := $(BUILD_DIR)/vuzo-load.gdb
load-script: firmware emulator media
	$(EMULATOR_DIR)/vuzo-load-script --firmware $(FIRMWARE_DIR)/vuzo.elf --media $(abspath $(MEDIA)) \
		--output $(LOAD_SCRIPT)

# The player in a window when there is a display; without one, the demo tour
# headless, its console, pictures and sound kept in RUN_OUT (default build/demo).
# RUN_SECONDS: board time of the windowed run (0, the default: until closed).
# MEDIA: the manifest of the pack to load (default the build's pack).
run: firmware emulator media load-script
	@RUN_SECONDS="$(RUN_SECONDS)" RUN_OUT="$(RUN_OUT)" ./scripts/run-player.sh $(EMULATOR_DIR)/vuzo-emu \
		$(FIRMWARE_DIR)/vuzo.elf $(abspath $(MEDIA))

test: firmware emulator media load-script
	ctest --test-dir $(EMULATOR_DIR) --output-on-failure -j $(JOBS)

bench: firmware emulator media
	$(EMULATOR_DIR)/vuzo-bench --firmware $(FIRMWARE_DIR)/vuzo.elf --media $(MEDIA_DIR)/manifest.txt --seconds 20

clean:
	rm -rf $(BUILD_DIR)

# A long soak of the player: one random script of an hour of board time and
# 10,000 events at least (SOAK_SEED=N for another one). A failing script is
# kept in emulator/soak/regressions, which `make test` replays.
SOAK_SEED    ?= 1
.PHONY: soak
soak: firmware emulator media
	$(EMULATOR_DIR)/soak/vuzo-soak --firmware $(FIRMWARE_DIR)/vuzo.elf --media $(MEDIA_DIR)/manifest.txt \
		--seed $(SOAK_SEED) --board-seconds 3600 --events 10000 --keep emulator/soak/regressions

# Every test again, with the emulator, the tools and the tests built under
# AddressSanitizer and UndefinedBehaviorSanitizer in a build folder of their
# own. Leaks that belong to third-party libraries are named in the
# suppression file; leak detection itself stays on.
SANITIZE_DIR := $(BUILD_DIR)/sanitize
SANITIZE_ENV := ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	LSAN_OPTIONS=suppressions=$(abspath emulator/sanitize/lsan.supp):print_suppressions=0
.PHONY: sanitize
sanitize: firmware media
	cmake -S emulator -B $(SANITIZE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVUZO_SANITIZE=ON \
		-DVUZO_FIRMWARE_DIR=$(FIRMWARE_DIR) -DVUZO_MEDIA_DIR=$(MEDIA_DIR) >/dev/null
	cmake --build $(SANITIZE_DIR) -j $(JOBS)
	$(SANITIZE_ENV) ctest --test-dir $(SANITIZE_DIR) --output-on-failure -j $(JOBS)

# Fuzzing with libFuzzer (clang): each target (or those in FUZZ_TARGETS) for
# FUZZ_SECONDS, from its committed corpus; findings are left in
# build/fuzz/findings/TARGET.
FUZZ_SECONDS ?= 60
FUZZ_TARGETS ?=
FUZZ_DIR     := $(BUILD_DIR)/fuzz
.PHONY: fuzz
fuzz:
	@./scripts/install-deps.sh fuzz
	cmake -S emulator -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-19 -DVUZO_FUZZ=ON \
		-DVUZO_FIRMWARE_DIR=$(FIRMWARE_DIR) -DVUZO_MEDIA_DIR=$(MEDIA_DIR) >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target vuzo-fuzzers
	./emulator/fuzz/run-fuzzers.sh $(FUZZ_DIR) $(FUZZ_SECONDS) $(FUZZ_TARGETS)
