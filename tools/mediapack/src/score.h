// Writing music down for the synthesiser: note names, lines of notes with
// lengths in sixteenths, and drum patterns, placed on a tempo grid.
#pragma once

#include <functional>
#include <string_view>

#include "synth.h"

namespace vuzo::media {

// MIDI number of a note name such as "C4" (60), "F#3", "Bb5"; throws
// std::invalid_argument for anything else.
int noteNumber(std::string_view name);

class Score {
public:
    Score(Synth& synth, double beatsPerMinute) : synth_(synth), bpm_(beatsPerMinute) {}

    // Seconds from the start at a position counted in sixteenth notes.
    double time(double step) const { return step * 60.0 / bpm_ / 4.0; }

    // Plays a line such as "E5:2 r:2 G#4:4" (a note name, or r for a rest,
    // and a length in sixteenths) from `step`; each note sounds for `legato`
    // of its length. Returns the step where the line ends.
    double line(const Instrument& instrument, double step, std::string_view notes, double velocity = 1.0,
                double legato = 0.9, int transpose = 0);

    // One note by MIDI number, `length` in sixteenths.
    void note(const Instrument& instrument, double step, double length, int midiNote, double velocity = 1.0);

    // Several notes at once, e.g. "E3 G3 B3".
    void chord(const Instrument& instrument, double step, double length, std::string_view notes,
               double velocity = 1.0);

    // A rhythm of one character a sixteenth from `step`: 'X' accent, 'x'
    // normal, 'o' soft, 'g' ghost, anything else a rest. Calls `hit` with
    // the time in seconds and the velocity of each stroke.
    void pattern(double step, std::string_view rhythm, const std::function<void(double, double)>& hit) const;

private:
    Synth& synth_;
    double bpm_;
};

}  // namespace vuzo::media
