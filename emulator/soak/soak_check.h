// What must always hold while the player is soaked, judged by what the board
// shows: no fault of the emulator, no fatal-error report on the console, log
// numbers strictly increasing with no number twice, every console line
// whole, and the player still
// answering: at every probe of the script (see soak_script.h) the panel goes
// through the same pictures as a fresh board's does for the same sequence.
// The console is judged as it comes (soak_console.h) and a generated script
// is run a piece at a time, so a soak's memory does not grow with its length.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/firmware_image.h"
#include "board/media_pack.h"
#include "board/state_file.h"
#include "frontend/script.h"
#include "soak/soak_console.h"
#include "soak/soak_script.h"

namespace vuzo::soak {

// The panels of a fresh board after each step of the probe.
using ProbePanels = std::array<std::vector<std::uint8_t>, kProbeShots>;
ProbePanels freshBoardPanels(const FirmwareImage& firmware, const std::optional<MediaPack>& media);

// The panel at each screenshot of a script, by the screenshot's line.
using ScreenPanels = std::map<unsigned, std::vector<std::uint8_t>>;

// How a run is made and what else it is judged by: a jitter seed for the
// devices' interrupt requests (see InterruptJitter), and the panels of the
// same script run without it, which every screenshot must equal (the screens
// at the script's times must not change); or where to
// keep this run's panels to be that reference. Screenshots are compared, not
// written, whenever either is given.
struct RunSettings {
    std::optional<std::uint64_t> jitter = std::nullopt;
    // Every press and release of the script moved later by up to this much,
    // by an amount drawn from the jitter seed and its line: the handlers then
    // come in at other places of what the main loop is doing.
    Picos spread = 0;
    const ScreenPanels* reference = nullptr;
    ScreenPanels* record = nullptr;
    // The board at `keepAt`, with every input of the script still to come
    // queued, is kept in the file `keepIn`, and the run ends there: a run
    // from that state (vuzo-emu --load-state, under gdb) reaches what came
    // later in moments, with or without the script's checks.
    std::optional<Picos> keepAt = std::nullopt;
    std::string keepIn = {};
    // The run starts from this saved state, the script from its time.
    std::string fromState = {};
};

// How long before its first failure a failing run's board is kept.
inline constexpr Picos kStateBeforeFailure = seconds(1);

struct SoakResult {
    unsigned checksHeld = 0;
    std::vector<std::string> failures;  // "TIME: what went wrong", in the order found
    unsigned probeShots = 0;            // compared with the fresh board's
    unsigned logLines = 0;
    unsigned events = 0;                // of a generated script
    Picos boardTime = 0;                // when the run stopped
    bool completed = false;             // it reached the script's end
    // The first probe picture that did not match (line 0: none), where a kept
    // script can end.
    unsigned firstFailedProbeLine = 0;
    Picos firstFailedProbeTime = 0;
    std::optional<Picos> firstFailureTime;  // board time of the first failure found while the script ran
    bool ok() const { return failures.empty() && completed; }
};

// Runs the script on a new board with this firmware and media, checking as
// it goes; a fault of the emulator ends the run. With `fromState`, the board
// starts from that saved state and the script from the state's time.
SoakResult runSoakScript(const Script& script, const FirmwareImage& firmware, const std::optional<MediaPack>& media,
                         const ProbePanels& fresh, const RunSettings& settings = {});
// The same for the script of `plan`, generated as it runs.
SoakResult runSoakPlan(const SoakPlan& plan, const FirmwareImage& firmware, const std::optional<MediaPack>& media,
                       const ProbePanels& fresh, const RunSettings& settings = {});

}  // namespace vuzo::soak
