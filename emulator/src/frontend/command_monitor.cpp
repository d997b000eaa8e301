/*
 * Turns command lines from the monitor's channel into actions on the running board and sends back
 * one answer for each. The run loop calls service, which passes each line to answer; control gets
 * the first try at it, and what control does not know is parsed as a script action and performed
 * through the session. Pausing and quitting only set flags here: the caller learns of them from
 * service's return value and must itself stop stepping the board.
 */
#include "frontend/command_monitor.h"

#include <variant>

#include "core/input_file.h"

namespace vuzo {

namespace {

constexpr const char* kCommands =
    "pause, continue, time, load-state FILE, quit, help, or a script action: press, release, hold, type, "
    "screenshot, expect console, bounce, save-state";

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// A file name as a script takes it: bare, or in double quotes.
std::string fileArgument(std::string_view rest) {
    // The quotes come off only as a pair: "my state" in quotes gives my state, while a lone quote
    // mark stays part of the name. Two quotes with nothing between give an empty name, which
    // load-state refuses.
    rest = trimmed(rest);
    if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') rest = rest.substr(1, rest.size() - 2);
    return std::string(rest);
}

}  // namespace

CommandMonitor::CommandMonitor(Board& board, LiveSession& session, MonitorChannel& channel)
    : board_(board), session_(session), channel_(channel) {}

CommandMonitor::Control CommandMonitor::service(int waitMs) {
    for (const MonitorLine& line : channel_.receive(waitMs)) {
        const std::string reply =
            line.tooLong ? "error: a line longer than " + std::to_string(MonitorChannel::kLongestLine) +
                               " bytes, beginning \"" + printable(line.text) + "\""
                         : answer(line.text);
        if (!reply.empty()) channel_.send(reply);
        // Lines that came in behind a quit in the same batch are dropped unanswered.
        if (quit_) break;
    }
    // The end of the input counts as a quit, but it is looked at after the loop, so commands that
    // arrived just before it are still carried out.
    if (channel_.ended() && !quit_) quit_ = true;
    if (quit_) return Control::Quit;
    return paused_ ? Control::Hold : Control::Run;
}

std::string CommandMonitor::answer(std::string_view line) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#') return {};
    // Counts failed and unknown commands too, but not blank lines or # comments.
    ++commands_;
    const std::size_t space = line.find_first_of(" \t");
    const std::string word(line.substr(0, space));
    const std::string_view rest = space == std::string_view::npos ? std::string_view() : line.substr(space);
    // An empty reply means the word is not one of control's own, so each command handled there
    // must return some text or it would be parsed again as a script action.
    if (std::string reply = control(word, rest); !reply.empty()) return reply;

    ScriptStep step{0, board_.now(), ScriptStep::End{}};
    try {
        step.action = parseScriptAction(line);
    } catch (const InputError& e) {
        const std::string what = e.what();
        // Relies on how parseScriptAction words its error: if that text changes, the list of
        // commands is no longer shown for a mistyped one.
        if (what.starts_with("unknown action")) return "error: unknown command '" + printable(word) + "' (" + kCommands + ")";
        return "error: " + what;
    }
    // An end that control did not take ends the session like a quit, and never reaches the board.
    if (std::holds_alternative<ScriptStep::End>(step.action)) return control("quit", {});
    const std::string done = recordedLine(step);
    if (const std::optional<std::string> failure = session_.perform(step)) return "error: " + *failure;

    return std::visit(
        [&](const auto& action) -> std::string {
            using A = std::decay_t<decltype(action)>;
            if constexpr (std::is_same_v<A, ScriptStep::Screenshot>) {
                std::string reply = "ok: saved the panel as " + action.file.string();
                // A dark panel is no failure: the file is written and the answer stays ok, with
                // the reason added.
                if (!board_.panel.lit()) reply += " (the panel is dark: " + board_.panel.darkReason() + ")";
                return reply;
            } else if constexpr (std::is_same_v<A, ScriptStep::SaveState>) {
                return "ok: saved the board at " + formatTime(board_.now()) + " as " + action.file.string();
            } else if constexpr (std::is_same_v<A, ScriptStep::ExpectConsole>) {
                return "ok: the console has shown " + quotedText(action.text);
            } else {
                return "ok: " + done;
            }
        },
        step.action);
}

std::string CommandMonitor::control(const std::string& word, std::string_view rest) {
    const bool alone = trimmed(rest).empty();
    const std::string at = formatTime(board_.now());
    if (word == "pause" && alone) {
        // The old value only picks the wording, so pausing twice is harmless and still answers ok.
        const bool was = paused_;
        paused_ = true;
        return std::string("ok: ") + (was ? "already paused" : "paused") + " at " + at;
    }
    if (word == "continue" && alone) {
        const bool was = paused_;
        paused_ = false;
        return std::string("ok: ") + (was ? "running" : "already running") + " from " + at;
    }
    if (word == "time" && alone)
        return "ok: board time " + at + ", " + std::to_string(board_.cpu.instructionsExecuted()) + " instructions, " +
               (paused_ ? "paused" : "running");
    if ((word == "quit" || word == "end") && alone) {
        quit_ = true;
        return "ok: quitting at " + at;
    }
    if (word == "help" && alone) return std::string("ok: commands: ") + kCommands;
    if (word == "load-state") {
        const std::string file = fileArgument(rest);
        if (file.empty()) return "error: 'load-state' needs a file name";
        try {
            const StateFileInfo loaded = session_.loadState(file);
            return "ok: loaded " + printable(file) + ": the board at " + formatTime(loaded.boardTime) + ", " +
                   std::to_string(loaded.instructions) + " instructions";
        } catch (const InputError& e) {
            return std::string("error: ") + e.what();
        }
    }
    // Reached when one of these words has something after it: "pause 5" gets this error rather
    // than being called an unknown command.
    for (const char* bare : {"pause", "continue", "time", "quit", "help"})
        if (word == bare) return "error: '" + word + "' takes nothing after it";
    return {};
}

}  // namespace vuzo
