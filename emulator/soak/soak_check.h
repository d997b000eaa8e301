// What must always hold while the player is soaked, judged by what the board
// shows: no fault of the emulator, no fatal-error report on the console, log
// numbers strictly increasing with no number twice, and the player still
// answering: at every probe of the script (see soak_script.h) the panel goes
// through the same pictures as a fresh board's does for the same sequence.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/firmware_image.h"
#include "board/media_pack.h"
#include "board/state_file.h"
#include "frontend/script.h"
#include "soak/soak_script.h"

namespace vuzo::soak {

// The panels of a fresh board after each step of the probe.
using ProbePanels = std::array<std::vector<std::uint8_t>, kProbeShots>;
ProbePanels freshBoardPanels(const FirmwareImage& firmware, const std::optional<MediaPack>& media);

// The numbers of the player's numbered log lines, in the order the console
// shows them: the digits right before ") log Message : " or ") Vuzo encendido:".
std::vector<std::uint64_t> logNumbers(std::string_view console);
// One message per number that is not greater than the one before it.
std::vector<std::string> checkLogNumbers(const std::vector<std::uint64_t>& numbers);

struct SoakResult {
    unsigned checksHeld = 0;
    std::vector<std::string> failures;  // "TIME: what went wrong", in the order found
    unsigned probeShots = 0;            // compared with the fresh board's
    unsigned logLines = 0;
    Picos boardTime = 0;                // when the run stopped
    bool completed = false;             // it reached the script's end
    // The first probe picture that did not match (line 0: none), where a kept
    // script can end.
    unsigned firstFailedProbeLine = 0;
    Picos firstFailedProbeTime = 0;
    bool ok() const { return failures.empty() && completed; }
};

// Runs the script on a new board with this firmware and media, checking as
// it goes; a fault of the emulator ends the run. With `fromState`, the board
// starts from that saved state and the script from the state's time.
SoakResult runSoakScript(const Script& script, const FirmwareImage& firmware, const std::optional<MediaPack>& media,
                         const ProbePanels& fresh, const std::string& fromState = {});

// How long before a failure a kept state is taken.
inline constexpr Picos kStateBeforeFailure = seconds(1);
// The board of the script's run at `at`, saved in `path`: a run of the
// script from that state (vuzo-emu --load-state, under gdb) reaches what
// came later in moments. Throws InputError if the file cannot be written.
StateFileInfo keepStateAt(const Script& script, const FirmwareImage& firmware, const std::optional<MediaPack>& media,
                          Picos at, const std::string& path);

}  // namespace vuzo::soak
