/*
 * Turns the inputs of a live session into script lines and writes them to a file that can be
 * replayed. note() passes each step through recordedLine(), which gives an empty string for kinds
 * that are not recorded, and write() flushes each line at once. finish() adds the `end` line and
 * silences further notes until restart() begins the file again.
 */
#include "frontend/session_recorder.h"

#include <variant>

#include "core/input_file.h"

namespace vuzo {

namespace {

// Joins lambdas into one visitor for std::visit. An exact parameter type wins over `const auto&`,
// so the generic lambda takes only the kinds without a lambda of their own.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

std::string bounceWords(const ScriptStep::SetBounce& set) {
    std::string words = "bounce";
    if (set.input) words += " " + std::string(inputName(*set.input));
    if (!set.bounce) return words + " off";
    // The seed is written out so that the replay is given the same bounce settings, as in "bounce
    // left on 2ms seed 7".
    return words + " on " + formatTime(set.bounce->duration) + " seed " + std::to_string(set.bounce->seed);
}

}  // namespace

std::string recordedLine(const ScriptStep& step) {
    const std::string at = "at " + formatTime(step.time) + " ";
    return std::visit(
        Overloaded{
            [&](const ScriptStep::Press& p) { return at + "press " + std::string(inputName(p.input)); },
            [&](const ScriptStep::Release& r) { return at + "release " + std::string(inputName(r.input)); },
            [&](const ScriptStep::Hold& h) {
                return at + "hold " + std::string(inputName(h.input)) + " " + formatTime(h.duration);
            },
            [&](const ScriptStep::Type& t) { return at + "type " + quotedText(t.bytes); },
            [&](const ScriptStep::SetBounce& b) { return at + bounceWords(b); },
            [](const auto&) { return std::string(); },
        },
        step.action);
}

SessionRecorder::SessionRecorder(std::string path, Picos start, const std::string& fromState) : path_(std::move(path)) {
    begin(start, fromState);
}

void SessionRecorder::begin(Picos start, const std::string& state) {
    // open() fails on a stream that is still open, so a restart must close it first. On the first
    // call close() sets the fail bit, which a successful open() clears.
    out_.close();
    out_.open(path_, std::ios::trunc);
    if (!out_) throw InputError(path_ + ": cannot write the record of the session");
    lines_ = 0;
    finished_ = false;
    if (state.empty()) {
        out_ << "# A session recorded by vuzo-emu from power-on; replay it with\n"
             << "#   vuzo-emu --script " << path_ << "\n";
    } else {
        out_ << "# A session recorded by vuzo-emu from the state " << state << " (board time " << formatTime(start)
             << "); replay it with\n"
             << "#   vuzo-emu --load-state " << state << " --script " << path_ << "\n";
    }
    out_.flush();
}

void SessionRecorder::write(const std::string& line) {
    out_ << line << '\n';
    out_.flush();
    // Counts the `end` line too, but not the heading that begin() writes.
    ++lines_;
}

void SessionRecorder::note(const ScriptStep& step) {
    if (finished_) return;
    if (const std::string line = recordedLine(step); !line.empty()) write(line);
}

void SessionRecorder::restart(Picos start, const std::string& state) { begin(start, state); }

void SessionRecorder::finish(Picos end) {
    if (finished_) return;
    write("at " + formatTime(end) + " end");
    finished_ = true;
}

}  // namespace vuzo
