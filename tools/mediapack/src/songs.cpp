// The five songs: short original pieces of 6.4 s, each a phrase that ends on
// a held chord fading out before the sample array does. Lines are written in
// sixteenths (4 to a beat).
#include "songs.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "media_map.h"
#include "score.h"
#include "synth.h"

namespace vuzo::media {

namespace {

constexpr double kFadeIn = 0.02;
constexpr double kFadeOut = 0.3;
constexpr double kPeakDb = -1.5;

// Repeats a one-bar rhythm of 16 steps over `bars` bars.
std::string bars(std::string_view rhythm, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += rhythm;
    return out;
}

// ---- 0: Black Yellow -------------------------------------------------------
// 120 BPM, E minor. A punchy beat: kick and clap, busy hats, a resonant saw
// bass jumping octaves, a square lead with echo over a wide pad.
// Em | C D | Em | final stab.

std::vector<std::int16_t> blackYellow() {
    Synth synth(kSongFrames, 0xB1AC);
    Score score(synth, 120);
    synth.setEcho(score.time(3), 0.3, 0.35);
    synth.setReverb(0.3, 0.25);

    Instrument bass{.wave = Wave::Saw, .amp = {0.003, 0.2, 0.6, 0.04}, .gain = 0.34, .cutoffHz = 260,
                    .cutoffEnvelopeHz = 1500, .cutoffDecay = 0.07, .resonance = 0.5};
    Instrument lead{.wave = Wave::Square, .amp = {0.006, 0.12, 0.65, 0.06}, .gain = 0.2, .pan = 0.1,
                    .detuneCents = 7, .vibratoDepth = 0.15, .vibratoRate = 6, .vibratoDelay = 0.12, .cutoffHz = 1500,
                    .cutoffEnvelopeHz = 2500, .cutoffDecay = 0.1, .resonance = 0.3, .echoSend = 0.3,
                    .reverbSend = 0.15};
    Instrument pad{.wave = Wave::Saw, .amp = {0.06, 0.3, 0.8, 0.2}, .gain = 0.055, .detuneCents = 12,
                   .cutoffHz = 1000, .resonance = 0.1, .reverbSend = 0.35};

    score.line(bass, 0,
               "E2:3 E2:3 E3:2 E2:2 r:1 G2:2 A2:2 B2:1 "
               "C2:3 C2:3 C3:2 D2:3 D2:3 D3:2 "
               "E2:3 E2:3 E3:2 E2:2 r:1 D3:2 B2:2 G2:1 "
               "E2:4",
               1.0, 0.85);
    score.line(lead, 0,
               "r:2 B4:2 D5:2 E5:4 r:2 D5:1 E5:1 G5:2 "
               "E5:2 D5:2 C5:4 r:2 D5:2 F#5:2 A5:2 "
               "G5:3 F#5:1 E5:2 D5:2 B4:4 r:2 D5:2 "
               "E5:4",
               1.0, 0.8);
    score.chord(pad, 0, 16, "E4 G4 B4");
    score.chord(pad, 16, 8, "C4 E4 G4");
    score.chord(pad, 24, 8, "D4 F#4 A4");
    score.chord(pad, 32, 16, "E4 G4 B4");
    score.chord(pad, 48, 3, "E3 B3 E4 G4", 1.4);

    score.pattern(0, bars("X.....x.x.....x.", 3) + "X", [&](double t, double v) { synth.kick(t, v); });
    score.pattern(0, bars("....X.......X...", 2) + "....X.......X.xo",
                  [&](double t, double v) { synth.snare(t, v * 0.8, -0.1); synth.clap(t, v * 0.6, 0.1); });
    score.pattern(0, bars("xgogxgogxgogxgog", 3), [&](double t, double v) { synth.hat(t, v, false, 0.35); });
    score.pattern(0, bars("..............o.", 3), [&](double t, double v) { synth.hat(t, v, true, 0.35); });
    synth.crash(score.time(48), 0.7, -0.3);
    return synth.master(kFadeIn, kFadeOut, kPeakDb);
}

// ---- 1: MarchaImperial -----------------------------------------------------
// 104 BPM in 2/4, D minor. A solemn march of our own: a brass tune in dotted
// rhythms climbing through the chords, low brass on every beat, tuba, a
// snare march pattern that rolls into the last chord, timpani and a hall.
// Dm | Bb | Gm | A7 | Dm held.

std::vector<std::int16_t> marcha() {
    Synth synth(kSongFrames, 0x3A2C);
    Score score(synth, 104);
    synth.setReverb(0.8, 0.45);

    Instrument brass{.wave = Wave::Saw, .amp = {0.025, 0.2, 0.8, 0.12}, .gain = 0.24, .pan = -0.1,
                     .detuneCents = 8, .vibratoDepth = 0.12, .vibratoRate = 5, .vibratoDelay = 0.2,
                     .cutoffHz = 1200, .cutoffEnvelopeHz = 1600, .cutoffDecay = 0.12, .resonance = 0.15,
                     .reverbSend = 0.35};
    Instrument horns = brass;
    horns.gain = 0.12;
    horns.pan = 0.25;
    horns.cutoffHz = 650;
    Instrument lowBrass{.wave = Wave::Saw, .amp = {0.02, 0.15, 0.7, 0.1}, .gain = 0.09, .pan = 0.15,
                        .cutoffHz = 600, .cutoffEnvelopeHz = 600, .cutoffDecay = 0.1, .reverbSend = 0.3};
    Instrument tuba{.wave = Wave::Saw, .amp = {0.02, 0.2, 0.7, 0.08}, .gain = 0.32, .cutoffHz = 380,
                    .cutoffEnvelopeHz = 300, .cutoffDecay = 0.1, .reverbSend = 0.15};

    const char* tune =
        "D4:3 D4:1 F4:2 A4:2 "
        "Bb4:4 A4:3 G4:1 "
        "G4:3 A4:1 Bb4:2 D5:2 "
        "C#5:4 E5:2 C#5:1 A4:1 "
        "D5:12";
    score.line(brass, 0, tune, 1.0, 0.92);
    score.line(horns, 0, tune, 1.0, 0.92, -12);
    const char* chords[] = {"D3 F3 A3", "D3 F3 Bb3", "D3 G3 Bb3", "C#3 E3 A3"};
    for (int bar = 0; bar < 4; ++bar) {
        score.chord(lowBrass, bar * 8, 2.6, chords[bar]);
        score.chord(lowBrass, bar * 8 + 4, 2.6, bar == 3 ? "C#3 G3 A3" : chords[bar], 0.85);
    }
    score.chord(lowBrass, 32, 12, "D3 F3 A3 D4", 1.1);
    score.line(tuba, 0, "D2:3 r:1 A1:3 r:1 Bb1:3 r:1 F2:3 r:1 G1:3 r:1 D2:3 r:1 A1:3 r:1 E2:2 A1:2 D2:12", 1.0, 0.95);

    const double d2 = midiToHz(noteNumber("D2")), a1 = midiToHz(noteNumber("A1"));
    synth.timpani(score.time(0), 0.9, d2);
    synth.timpani(score.time(16), 0.7, d2);
    synth.timpani(score.time(24), 0.7, a1);
    // The timpani and the snare roll into the last chord, growing louder.
    for (int i = 0; i < 8; ++i) {
        synth.timpani(score.time(28 + i * 0.5), 0.3 + 0.06 * i, a1);
        synth.snare(score.time(28 + i * 0.5), 0.2 + 0.06 * i, 0.25);
    }
    synth.timpani(score.time(32), 1.0, d2);
    score.pattern(0, bars("X.xxx.x.", 3) + "X.xx", [&](double t, double v) { synth.snare(t, v * 0.55, 0.25); });
    score.pattern(0, bars("x...x...", 4) + "X", [&](double t, double v) { synth.kick(t, v * 0.6); });
    synth.crash(score.time(32), 0.5, -0.2);
    return synth.master(kFadeIn, kFadeOut, kPeakDb);
}

// ---- 2: Summer -------------------------------------------------------------
// 135 BPM, D major. A bright pop tune: a pulse lead with a ping-pong echo,
// plucked broken chords, a bouncing bass, claps and shakers.
// D | Bm | G A | D held.

std::vector<std::int16_t> summer() {
    Synth synth(kSongFrames, 0x5C33);
    Score score(synth, 135);
    synth.setEcho(score.time(3), 0.35, 0.4);
    synth.setReverb(0.4, 0.2);

    Instrument lead{.wave = Wave::Pulse25, .amp = {0.008, 0.15, 0.6, 0.08}, .gain = 0.2, .pan = 0.15,
                    .vibratoDepth = 0.15, .vibratoRate = 5.5, .vibratoDelay = 0.15, .echoSend = 0.35,
                    .reverbSend = 0.15};
    Instrument pluck{.wave = Wave::Triangle, .amp = {0.003, 0.25, 0.0, 0.1}, .gain = 0.2, .pan = -0.35,
                     .reverbSend = 0.2};
    Instrument bass{.wave = Wave::Triangle, .amp = {0.004, 0.15, 0.5, 0.05}, .gain = 0.45};

    score.line(lead, 0,
               "F#5:2 A5:2 r:1 A5:1 B5:2 A5:2 F#5:2 E5:2 D5:2 "
               "D5:2 F#5:2 E5:3 D5:1 B4:4 r:2 D5:2 "
               "G5:2 F#5:2 E5:2 D5:2 E5:2 F#5:2 A5:2 C#6:2 "
               "D6:9",
               1.0, 0.85);
    score.line(pluck, 0,
               "D4:2 F#4:2 A4:2 D5:2 A4:2 F#4:2 D4:2 F#4:2 "
               "B3:2 D4:2 F#4:2 B4:2 F#4:2 D4:2 B3:2 D4:2 "
               "G3:2 B3:2 D4:2 G4:2 A3:2 C#4:2 E4:2 A4:2",
               1.0, 1.0);
    score.chord(pluck, 48, 8, "D4 F#4 A4 D5");
    score.line(bass, 0,
               "D2:3 D3:1 r:2 D2:2 A2:3 A2:1 r:2 D3:2 "
               "B1:3 B2:1 r:2 B1:2 F#2:3 F#2:1 r:2 A2:2 "
               "G1:3 G2:1 r:2 G1:2 A1:3 A2:1 r:2 C#3:2 "
               "D2:8",
               1.0, 0.8);

    score.pattern(0, bars("X......xX.......", 3) + "X", [&](double t, double v) { synth.kick(t, v * 0.9); });
    score.pattern(0, bars("....X.......X...", 3), [&](double t, double v) { synth.clap(t, v, 0.05); });
    score.pattern(0, bars("xoxoxoxoxoxoxoxo", 3), [&](double t, double v) { synth.shaker(t, v, -0.4); });
    score.pattern(0, bars("..o...o...o...o.", 3), [&](double t, double v) { synth.hat(t, v, true, 0.4); });
    synth.crash(score.time(48), 0.45, 0.3);
    return synth.master(kFadeIn, kFadeOut, kPeakDb);
}

// ---- 3: vivir mi vida ------------------------------------------------------
// 160 BPM, A minor. A latin groove: 3-2 son clave, congas, a guiro-like
// shaker, a syncopated piano montuno, a tumbao bass that anticipates each
// chord, and a trumpet-like lead answering itself in sequence.
// Am | Dm | G | E7 | Am.

std::vector<std::int16_t> vivir() {
    Synth synth(kSongFrames, 0x7171);
    Score score(synth, 160);
    synth.setReverb(0.45, 0.25);
    synth.setEcho(score.time(6), 0.2, 0.15);

    Instrument lead{.wave = Wave::Saw, .amp = {0.015, 0.1, 0.75, 0.06}, .gain = 0.19, .pan = 0.2,
                    .detuneCents = 5, .vibratoDepth = 0.2, .vibratoRate = 6, .vibratoDelay = 0.12,
                    .cutoffHz = 1600, .cutoffEnvelopeHz = 2000, .cutoffDecay = 0.1, .resonance = 0.2,
                    .echoSend = 0.15, .reverbSend = 0.25};
    Instrument piano{.wave = Wave::Saw, .amp = {0.002, 0.4, 0.0, 0.08}, .gain = 0.085, .pan = -0.35,
                     .cutoffHz = 1400, .cutoffEnvelopeHz = 2500, .cutoffDecay = 0.05, .reverbSend = 0.2};
    Instrument bass{.wave = Wave::Triangle, .amp = {0.005, 0.3, 0.6, 0.06}, .gain = 0.45, .cutoffHz = 900};

    score.line(lead, 0,
               "r:2 E5:2 A5:2 G5:1 A5:1 r:2 C6:2 B5:2 A5:2 "
               "r:2 F5:2 A5:2 G5:1 F5:1 r:2 E5:2 D5:2 F5:2 "
               "r:2 D5:2 G5:2 F5:1 G5:1 r:2 B5:2 A5:2 G5:2 "
               "r:2 G#5:2 B5:2 A5:1 G#5:1 r:2 E5:2 F5:2 G#5:2 "
               "A5:5",
               1.0, 0.85);
    // The montuno alternates two voicings of each chord on a syncopated rhythm.
    const char* voicings[4][2] = {{"A4 C5 E5", "C5 E5 A5"},
                                  {"A4 D5 F5", "D5 F5 A5"},
                                  {"G4 B4 D5", "B4 D5 G5"},
                                  {"G#4 B4 E5", "B4 D5 G#5"}};
    const std::string_view montuno = "x..x..x.x.x..x.x";
    for (int bar = 0; bar < 4; ++bar) {
        int onset = 0;
        for (std::size_t i = 0; i < montuno.size(); ++i)
            if (montuno[i] == 'x') score.chord(piano, bar * 16 + i, 1.5, voicings[bar][onset++ % 2], i == 0 ? 1.0 : 0.8);
    }
    score.chord(piano, 64, 4, "A4 C5 E5 A5", 1.2);
    score.line(bass, 0, "A1:6 E2:6 D2:10 A2:6 G2:10 D2:6 E2:10 B1:6 A1:4 A1:5", 1.0, 0.92);

    score.pattern(0, bars("X.....X.....X.......X...X.......", 2) + "X",
                  [&](double t, double v) { synth.clave(t, v, -0.5); });
    const double high = 330, low = 220, tumba = 180;
    score.pattern(0, bars("............x.x.", 4), [&](double t, double v) { synth.conga(t, v, high, false, 0.45); });
    score.pattern(0, bars("....X...........", 4), [&](double t, double v) { synth.conga(t, v, high, true, 0.45); });
    score.pattern(0, bars("g.g.....g.g.....", 4), [&](double t, double v) { synth.conga(t, v, low, false, 0.3); });
    score.pattern(0, bars("......o.......o.", 4) + "x",
                  [&](double t, double v) { synth.conga(t, v, tumba, false, 0.2); });
    score.pattern(0, bars("xgogxgogxgogxgog", 4), [&](double t, double v) { synth.shaker(t, v * 0.8, 0.55); });
    score.pattern(0, bars("x.......o.......", 4) + "x", [&](double t, double v) { synth.kick(t, v * 0.55); });
    return synth.master(kFadeIn, kFadeOut, kPeakDb);
}

// ---- 4: wild Ones ----------------------------------------------------------
// 176 BPM, E minor. A fast rock riff: palm-muted power chords against open
// ones, a bass doubling the roots, a singing lead above, a driving beat with
// a tom fill into the last crash.

// A riff of power chords such as "E2m:2 G2:4": a root, 'm' if palm-muted,
// and a length in sixteenths. The bass doubles each root an octave down.
void powerRiff(Score& score, const Instrument& open, const Instrument& muted, const Instrument& bass, double step,
               std::string_view riff) {
    while (!riff.empty()) {
        const std::size_t end = std::min(riff.find(' '), riff.size());
        const std::string_view token = riff.substr(0, end);
        riff.remove_prefix(std::min(end + 1, riff.size()));
        if (token.empty()) continue;
        const std::size_t colon = token.find(':');
        if (colon == std::string_view::npos || colon == 0) throw std::invalid_argument("bad riff chord");
        const bool palmMuted = token[colon - 1] == 'm';
        const int root = noteNumber(token.substr(0, palmMuted ? colon - 1 : colon));
        const double length = std::stod(std::string(token.substr(colon + 1)));
        const double held = palmMuted ? length * 0.5 : length * 0.92;
        for (int interval : {0, 7, 12}) score.note(palmMuted ? muted : open, step, held, root + interval);
        score.note(bass, step, held, root - 12, palmMuted ? 0.85 : 1.0);
        step += length;
    }
}

std::vector<std::int16_t> wildOnes() {
    Synth synth(kSongFrames, 0x3117);
    Score score(synth, 176);
    synth.setReverb(0.35, 0.2);
    synth.setEcho(score.time(2), 0.25, 0.15);

    Instrument guitar{.wave = Wave::Saw, .amp = {0.004, 0.1, 0.8, 0.05}, .gain = 0.075, .pan = -0.2,
                      .detuneCents = 14, .cutoffHz = 2200, .cutoffEnvelopeHz = 1800, .cutoffDecay = 0.08,
                      .resonance = 0.3, .reverbSend = 0.1};
    Instrument muted = guitar;
    muted.cutoffHz = 650;
    muted.cutoffEnvelopeHz = 1100;
    muted.cutoffDecay = 0.035;
    muted.amp = {0.003, 0.06, 0.5, 0.03};
    Instrument bass{.wave = Wave::Saw, .amp = {0.004, 0.12, 0.7, 0.04}, .gain = 0.3, .cutoffHz = 420,
                    .cutoffEnvelopeHz = 700, .cutoffDecay = 0.05, .resonance = 0.25};
    Instrument lead{.wave = Wave::Saw, .amp = {0.01, 0.15, 0.75, 0.08}, .gain = 0.16, .pan = 0.3,
                    .detuneCents = 6, .vibratoDepth = 0.3, .vibratoRate = 6.5, .vibratoDelay = 0.1,
                    .cutoffHz = 2400, .cutoffEnvelopeHz = 1500, .cutoffDecay = 0.1, .resonance = 0.25,
                    .echoSend = 0.25, .reverbSend = 0.2};

    powerRiff(score, guitar, muted, bass, 0,
              "E2m:2 E2m:2 E2m:2 G2:2 E2m:2 E2m:2 A2:2 G2:2 "
              "E2m:2 E2m:2 E2m:2 G2:2 B2:4 A2:4 "
              "C3:6 B2:2 A2:4 G2:2 A2:2 "
              "E2m:2 E2m:2 E2m:2 E2m:2 G2:2 A2:2 B2:4 "
              "E2:10");
    score.line(lead, 0,
               "r:4 B4:2 E5:2 r:2 D5:2 E5:4 "
               "r:4 B4:2 E5:2 G5:4 F#5:2 E5:2 "
               "E5:6 D5:2 C5:4 B4:2 A4:2 "
               "B4:4 r:2 G4:2 A4:2 B4:2 D5:4 "
               "E5:10",
               1.0, 0.9);

    score.pattern(0, bars("X.....x.X.x.....", 3) + "X.....x.........X",
                  [&](double t, double v) { synth.kick(t, v); });
    score.pattern(0, bars("....X.......X...", 3) + "....X...", [&](double t, double v) { synth.snare(t, v, 0.1); });
    score.pattern(0, bars("x.o.x.o.x.o.x.o.", 3) + "x.o.x.o.", [&](double t, double v) { synth.hat(t, v, false, 0.3); });
    // The fill: two strokes on each of four toms, high to low, left to right.
    const double toms[] = {240, 200, 160, 120};
    for (int i = 0; i < 8; ++i) synth.tom(score.time(56 + i), i % 2 ? 0.7 : 0.95, toms[i / 2], -0.5 + i * 0.14);
    synth.crash(score.time(0), 0.7, 0.4);
    synth.crash(score.time(64), 0.9, -0.3);
    return synth.master(kFadeIn, kFadeOut, kPeakDb);
}

}  // namespace

std::vector<std::int16_t> renderSong(std::string_view name) {
    if (name == "BlackAndYellow") return blackYellow();
    if (name == "marchaImperial") return marcha();
    if (name == "dunmarPerlakSummer") return summer();
    if (name == "vivirmivida") return vivir();
    if (name == "wildones") return wildOnes();
    throw std::invalid_argument("no song is called " + std::string(name));
}

}  // namespace vuzo::media
