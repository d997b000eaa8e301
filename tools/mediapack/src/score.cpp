/*
 * Turns written music into synthesiser calls: text is cut at whitespace, note names become MIDI
 * numbers, and positions and lengths in sixteenths become seconds through time(). A line moves its
 * step on after each token, while a chord puts all its tokens on one step. A bad token throws only
 * when it is reached, so the notes before it have already gone to the synthesiser.
 */
#include "score.h"

#include <cctype>
#include <charconv>
#include <stdexcept>
#include <string>

namespace vuzo::media {

namespace {

// Eats the token from the caller's view and returns a view into the same text; an empty result
// means the text is used up, which ends the callers' loops.
std::string_view nextToken(std::string_view& text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
    std::size_t end = 0;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    const std::string_view token = text.substr(0, end);
    text.remove_prefix(end);
    return token;
}

double parseLength(std::string_view text, std::string_view token) {
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The number must fill the whole text, so "2x" is refused as well as an empty, zero or
    // negative length.
    if (error != std::errc() || end != text.data() + text.size() || value <= 0)
        throw std::invalid_argument("bad note length in '" + std::string(token) + "'");
    return value;
}

}  // namespace

int noteNumber(std::string_view name) {
    static constexpr int kSemitone[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (name.size() < 2 || name[0] < 'A' || name[0] > 'G')
        throw std::invalid_argument("bad note name '" + std::string(name) + "'");
    int semitone = kSemitone[name[0] - 'A'];
    std::size_t at = 1;
    // A bare "C#" passes the size check but leaves no digits for the octave, so the parse below
    // rejects it.
    if (name[at] == '#' || name[at] == 'b') {
        semitone += name[at] == '#' ? 1 : -1;
        ++at;
    }
    int octave = 0;
    const auto [end, error] = std::from_chars(name.data() + at, name.data() + name.size(), octave);
    if (error != std::errc() || end != name.data() + name.size())
        throw std::invalid_argument("bad note name '" + std::string(name) + "'");
    // Bb5 gives (5 + 1) * 12 + 11 - 1 = 82. A flat on C gives -1, which lands correctly in the
    // octave below: Cb4 is 59.
    return (octave + 1) * 12 + semitone;
}

double Score::line(const Instrument& instrument, double step, std::string_view notes, double velocity, double legato,
                   int transpose) {
    for (std::string_view token = nextToken(notes); !token.empty(); token = nextToken(notes)) {
        const std::size_t colon = token.find(':');
        if (colon == std::string_view::npos) throw std::invalid_argument("note without a length: '" + std::string(token) + "'");
        const std::string_view pitch = token.substr(0, colon);
        const double length = parseLength(token.substr(colon + 1), token);
        if (pitch != "r")
            synth_.note(instrument, time(step), time(length * legato), noteNumber(pitch) + transpose, velocity);
        // Legato shortens only the sound, not the grid: at 120 BPM a length of 4 with legato 0.9
        // sounds for 0.45 s, yet the next note starts 0.5 s later. Rests advance the step too.
        step += length;
    }
    return step;
}

void Score::note(const Instrument& instrument, double step, double length, int midiNote, double velocity) {
    synth_.note(instrument, time(step), time(length), midiNote, velocity);
}

void Score::chord(const Instrument& instrument, double step, double length, std::string_view notes, double velocity) {
    for (std::string_view token = nextToken(notes); !token.empty(); token = nextToken(notes))
        synth_.note(instrument, time(step), time(length), noteNumber(token), velocity);
}

void Score::pattern(double step, std::string_view rhythm, const std::function<void(double, double)>& hit) const {
    for (std::size_t i = 0; i < rhythm.size(); ++i) {
        double velocity = 0;
        switch (rhythm[i]) {
        case 'X': velocity = 1.0; break;
        case 'x': velocity = 0.78; break;
        case 'o': velocity = 0.55; break;
        case 'g': velocity = 0.3; break;
        // Skips the hit but still uses up its sixteenth, so a space also counts as a rest here.
        default: continue;
        }
        hit(time(step + i), velocity);
    }
}

}  // namespace vuzo::media
