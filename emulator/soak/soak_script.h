// Random event scripts for soaking the player: what a long day of hostile use
// does to the board, written in the runner's script language so that any
// failing run can be kept and replayed as it is (vuzo-emu --script, or the
// soak's own checker).
//
// A script alternates spells of random use with probes. Random use: holds of
// every key and both buttons from 1 ms to 3 s, overlapping holds of two
// inputs, contact bounce switched on and off (for all inputs or one),
// bytes typed on the serial console, quiet spells, and power cycles (a long
// right press, then a left one). A probe comes after a quiet spell long enough
// for every handler and power sequence to have finished, with bounce off: the
// known sequence of probeScriptText(), whose screenshots the checker compares
// with a fresh board's. The script ends with a probe.
//
// The same seed gives the same script, byte for byte, on any host: the
// numbers come from a splitmix64 stream and are reduced by our own code, not
// by the standard library's distributions.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/time.h"

namespace vuzo::soak {

struct SoakPlan {
    std::uint64_t seed = 1;
    Picos boardTime = seconds(60);  // the script's length, probes included
    Picos probeEvery = seconds(90);  // random use between two probes, at most
    unsigned minEvents = 0;  // random use goes on past boardTime until there were this many events
};

struct SoakScript {
    std::string text;
    unsigned events = 0;  // holds, typing, bounce changes, quiet spells, power cycles (probes not counted)
    unsigned probes = 0;
    Picos endTime = 0;
};

SoakScript generateSoakScript(const SoakPlan& plan);

// The same script a piece at a time, so that a soak of any length holds one
// piece: a spell of random use and the probe after it (the first piece
// opens with the script's comments, the last ends with `end`). The pieces
// follow each other in time: a piece's steps all come at or after those
// of the piece before.
class SoakGenerator {
public:
    explicit SoakGenerator(const SoakPlan& plan);
    ~SoakGenerator();
    // The next piece; empty once done().
    std::string next();
    bool done() const;
    // So far; the whole script's once done().
    unsigned events() const;
    unsigned probes() const;
    Picos endTime() const;  // of `end`, once done()

private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

// The script's first `lines` lines and an `end` at `endAt`.
std::string cutScript(const std::string& text, unsigned lines, Picos endAt);
// The same of the script of `plan`, generated again only as far as it takes
// (lines 0: the whole script).
std::string cutPlanScript(const SoakPlan& plan, unsigned lines, Picos endAt);

// The known sequence, from `start` on a player that has been left alone:
// power on by holding the left button, then the menu key, forward, forward;
// one screenshot "probe-N-K.png" (K = 0..kProbeShots-1) once each of them has
// had its effect. Returns the time after the last screenshot.
inline constexpr unsigned kProbeShots = 4;
std::string probeScriptText(unsigned probe, Picos start, Picos* after = nullptr);

// The probe number and shot of a screenshot file named by probeScriptText.
struct ProbeShot {
    unsigned probe;
    unsigned shot;
};
bool parseProbeShot(const std::string& fileName, ProbeShot& out);

}  // namespace vuzo::soak
