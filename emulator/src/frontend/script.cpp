/*
 * Reads scripts of timed board actions, checks them as a whole and carries their steps out on a
 * Board. Text is cut into words by tokenize, LineParser turns each line into a timed step or a
 * line of the sequence, and Script::parseText gathers these, checks them against each other and
 * sorts the steps. Faults inside a line travel as LineError and leave as InputError. On the board,
 * presses, releases and holds go through queueScriptInput, the other actions through
 * performScriptStep, which collects failures in a ScriptResult instead of stopping. The texts to
 * look for are handed to the console by watchConsoleChecks.
 */
#include "frontend/script.h"

#include <algorithm>
#include <cctype>

#include "board/state_file.h"
#include "core/input_file.h"
#include "frontend/screen_check.h"

namespace vuzo {

namespace {

// How much of the end of the console's output a failed `expect console` quotes.
constexpr std::size_t kConsoleTail = 200;
// Hundreds of thousands of steps fit in this; a larger file is not a script.
constexpr std::uint64_t kMaxScriptBytes = 64 * kMebibyte;
constexpr const char* kInputsHint = "key 0..key F, left or right";
constexpr const char* kTimeHint = "a number and s, ms or us: 1.5s, 1800ms, 250us";
constexpr const char* kBounceHint = "bounce [INPUT] on [DURATION] [seed N], or bounce [INPUT] off";

// Joins lambdas into one visitor for std::visit. Without a catch-all lambda, an alternative that
// has no lambda of its own fails to compile, as in actionName; performScriptStep has a catch-all,
// so there a new action would silently do nothing.
template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};

// The quotes are gone from the text, so the flag is what tells the word console from the string
// "console". An empty text can only come from a quoted token.
struct Token {
    std::string text;
    bool quoted = false;
};

// A line's fault, before the file name and line number are put in front.
struct LineError {
    std::string what;
};

// Counting '\r' as blank lets a script with CR LF line ends read like one with LF alone.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// "key", in any case: an input name of two words follows.
bool isKeyWord(std::string_view word) {
    // std::tolower is undefined for negative values, which a plain char above 0x7F may have; hence
    // the casts.
    return word.size() == 3 && std::tolower(static_cast<unsigned char>(word[0])) == 'k' &&
           std::tolower(static_cast<unsigned char>(word[1])) == 'e' &&
           std::tolower(static_cast<unsigned char>(word[2])) == 'y';
}

std::optional<unsigned> hexValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
    return std::nullopt;
}

// From the opening quote at line[pos]; leaves pos after the closing quote.
std::string readString(std::string_view line, std::size_t& pos) {
    std::string out;
    // The loop's own ++pos first steps over the opening quote and later over the last byte of each
    // character or escape, so a case has to leave pos on the last byte it used.
    for (++pos; pos < line.size(); ++pos) {
        const char c = line[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c != '\\') {
            out.push_back(c);
            continue;
        }
        // A backslash as the last byte leaves the loop and is reported as a missing closing quote.
        if (++pos == line.size()) break;
        switch (const char e = line[pos]) {
            case 'r': out.push_back('\r'); break;
            case 'n': out.push_back('\n'); break;
            case 't': out.push_back('\t'); break;
            case '\\': out.push_back('\\'); break;
            case '"': out.push_back('"'); break;
            case 'x': {
                // Both digits are looked up with a bounds check, so a line ending in "\x1" is a
                // bad escape and not a read past the end. "\x1b" gives 1 * 16 + 11 = 27.
                const auto high = pos + 1 < line.size() ? hexValue(line[pos + 1]) : std::nullopt;
                const auto low = pos + 2 < line.size() ? hexValue(line[pos + 2]) : std::nullopt;
                if (!high || !low) throw LineError{"bad escape '\\x' in a string: give two hex digits, as in \\x1b"};
                out.push_back(static_cast<char>(*high * 16 + *low));
                pos += 2;
                break;
            }
            default:
                throw LineError{std::string("bad escape '\\") + e +
                                "' in a string (known: \\r \\n \\t \\\\ \\\" \\xNN)"};
        }
    }
    throw LineError{"a string without its closing quote"};
}

// Splits a line at blanks; '#' starts a comment, even right behind a word, so `end#done` is the
// one token end. Inside a quoted string '#' is an ordinary character. A blank or comment-only line
// gives no tokens.
std::vector<Token> tokenize(std::string_view line) {
    std::vector<Token> tokens;
    std::size_t pos = 0;
    for (;;) {
        while (pos < line.size() && isBlank(line[pos])) ++pos;
        if (pos == line.size() || line[pos] == '#') return tokens;
        if (line[pos] == '"') {
            tokens.push_back({readString(line, pos), true});
            continue;
        }
        // A quote opens a string only at the start of a token: in ab"c" it is part of the word.
        const std::size_t start = pos;
        while (pos < line.size() && !isBlank(line[pos]) && line[pos] != '#') ++pos;
        tokens.push_back({std::string(line.substr(start, pos - start)), false});
    }
}

// Turns a number with its unit into picoseconds by exact integer arithmetic, or gives nullopt. For
// "1.5s" the whole part gives 1 * 10^12 and the fraction 5 * 10^12 / 10, together 1500000000000.
// Signs, exponents and blanks are refused, since only digits and one point pass.
std::optional<Picos> parseTime(std::string_view text) {
    struct Unit {
        std::string_view suffix;
        Picos scale;
    };
    // "ms" and "us" before "s", which ends them too.
    constexpr Unit kUnits[] = {{"ms", milliseconds(1)}, {"us", microseconds(1)}, {"s", seconds(1)}};
    for (const Unit& unit : kUnits) {
        // The suffix must leave at least one character for the number, so a bare "s" matches no
        // unit.
        if (text.size() <= unit.suffix.size() || !text.ends_with(unit.suffix)) continue;
        const std::string_view number = text.substr(0, text.size() - unit.suffix.size());
        const std::size_t point = number.find('.');
        const std::string_view whole = number.substr(0, point);
        const std::string_view fraction = point == std::string_view::npos ? "" : number.substr(point + 1);
        // A point needs digits on both sides: ".5s" and "1.s" are both refused.
        if (whole.empty() || (point != std::string_view::npos && fraction.empty())) return std::nullopt;
        const auto digitsOnly = [](std::string_view s) {
            return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
        };
        // Twelve digits a side bound the products: with seconds as the unit they stay below 10^24,
        // which is more than 64 bits hold and the reason for Wide.
        if (!digitsOnly(whole) || !digitsOnly(fraction) || whole.size() > 12 || fraction.size() > 12)
            return std::nullopt;
        Wide picos = 0;
        for (char c : whole) picos = picos * 10 + static_cast<unsigned>(c - '0');
        picos *= unit.scale;
        Wide fractionValue = 0, fractionScale = 1;
        for (char c : fraction) {
            fractionValue = fractionValue * 10 + static_cast<unsigned>(c - '0');
            fractionScale *= 10;
        }
        // Finer than a picosecond has no meaning on the board's clock.
        if (fractionValue * unit.scale % fractionScale != 0) return std::nullopt;
        // The remainder was just found to be zero, so this division loses nothing.
        picos += fractionValue * unit.scale / fractionScale;
        // kNever is kept out of the valid times. The check comes before the cast, which would cut
        // off a value too large for Picos.
        if (picos >= kNever) return std::nullopt;
        return static_cast<Picos>(picos);
    }
    return std::nullopt;
}

// One line of a script, read: an `at` step, or a line of the sequence.
using ScriptLine = std::variant<ScriptStep, SequenceLine>;

// Reads one line's tokens: first its kind (`at`, `after`, `wait`), then the
// action that `at` and `after` carry.
class LineParser {
public:
    // The folder is kept by reference and must outlive the parser; both callers use the parser as
    // a temporary within one expression.
    LineParser(std::vector<Token> tokens, const std::filesystem::path& folder)
        : tokens_(std::move(tokens)), folder_(folder) {}

    // Needs at least one token, because the first is taken without a check; parseText skips empty
    // lines beforehand. The time has to be taken before lastAction, as both advance the same
    // index.
    ScriptLine parse(unsigned line) {
        const Token* kind = next();
        if (!kind->quoted) {
            if (kind->text == "at") {
                const Picos time = timeAfter("'at' needs a time");
                return ScriptStep{line, time, lastAction()};
            }
            if (kind->text == "after") {
                const Picos delay = timeAfter("'after' needs a duration");
                return SequenceLine{line, SequenceLine::After{delay, lastAction()}};
            }
            if (kind->text == "wait") return SequenceLine{line, waitConsole()};
        }
        throw LineError{"a line starts with 'at TIME', 'after DURATION' or 'wait console', not '" + kind->text +
                        "'"};
    }

    // A line that is only an action, as the monitor takes it.
    ScriptStep::Action actionAlone() { return lastAction(); }

private:
    bool done() const { return index_ == tokens_.size(); }
    // Does not check for the end, so a caller must have ruled out done(). The pointer stays valid
    // as long as the parser, since tokens_ is not changed after construction.
    const Token* next() { return &tokens_[index_++]; }
    const Token* peek() const { return done() ? nullptr : &tokens_[index_]; }

    static Picos timeOf(const Token& token) {
        const auto time = parseTime(token.text);
        // A quoted time is refused even if its text would parse.
        if (!time || token.quoted) throw LineError{"bad time '" + token.text + "' (" + kTimeHint + ")"};
        return *time;
    }

    Picos timeAfter(const std::string& missing) {
        if (done()) throw LineError{missing + " (" + kTimeHint + ")"};
        return timeOf(*next());
    }

    // The action that ends the line.
    ScriptStep::Action lastAction() {
        if (done()) throw LineError{"an action must follow the time"};
        // An action takes just the tokens it knows, and expectEnd turns what is left into an
        // error. `press left right` therefore fails on right instead of ignoring it.
        ScriptStep::Action parsed = action(next()->text);
        expectEnd();
        return parsed;
    }

    void expectEnd() {
        if (!done()) throw LineError{"unexpected '" + next()->text + "' after the action"};
    }

    // wait console "TEXT" within DURATION
    SequenceLine::WaitConsole waitConsole() {
        constexpr const char* kForm = "wait console \"TEXT\" within DURATION";
        // peek looks without taking, so a missing or wrong word is reported with the whole form of
        // the line.
        if (done() || peek()->quoted || peek()->text != "console")
            throw LineError{std::string("'wait' needs what to wait for: ") + kForm};
        next();
        std::string text = quotedString("'wait console'");
        if (text.empty()) throw LineError{"'wait console' needs a text that is not empty"};
        if (done() || peek()->quoted || peek()->text != "within")
            throw LineError{std::string("'wait console' needs how long it may take: ") + kForm};
        next();
        const Picos within = positiveDuration("'within'");
        if (!done()) throw LineError{"unexpected '" + next()->text + "' after the wait"};
        return {std::move(text), within};
    }

    // Zero is refused here but allowed by timeAfter: `at 0s` and `after 0s` are valid, a hold or a
    // wait of no length is not.
    Picos positiveDuration(const std::string& what) {
        if (done()) throw LineError{what + " needs a duration (" + kTimeHint + ")"};
        const Picos duration = timeOf(*next());
        if (duration == 0) throw LineError{what + " needs a duration above zero"};
        return duration;
    }

    Input input(const std::string& action) {
        if (done()) throw LineError{"'" + action + "' needs an input: " + kInputsHint};
        std::string name = next()->text;
        // Joins the two words of a key's name, so `key A` reaches parseInput as "key A". A lone
        // `key` at the end of the line goes there as it is.
        if (isKeyWord(name) && !done()) name += " " + next()->text;
        const auto parsed = parseInput(name);
        if (!parsed) throw LineError{"unknown input '" + name + "': " + kInputsHint};
        return *parsed;
    }

    std::string quotedString(const std::string& what) {
        if (done() || !peek()->quoted) throw LineError{what + " needs a string in double quotes"};
        return next()->text;
    }

    // A file name, relative to the script's folder.
    std::filesystem::path file(const std::string& what) {
        // An empty name, written as "", would otherwise resolve to the folder itself.
        if (done() || peek()->text.empty()) throw LineError{what + " needs a file name"};
        const std::filesystem::path name = next()->text;
        return name.is_absolute() ? name : folder_ / name;
    }

    // Picks the reader for the action's name and lets it take its own arguments. Whatever follows
    // them stays for expectEnd, so a new action needs no check of its own for surplus words.
    ScriptStep::Action action(const std::string& name) {
        if (name == "press") return ScriptStep::Press{input(name)};
        if (name == "release") return ScriptStep::Release{input(name)};
        if (name == "hold") {
            const Input which = input(name);
            return ScriptStep::Hold{which, positiveDuration("'hold'")};
        }
        if (name == "type") return ScriptStep::Type{quotedString("'type'")};
        if (name == "screenshot") return ScriptStep::Screenshot{file("'screenshot'")};
        if (name == "expect") return expect();
        if (name == "bounce") return bounce();
        if (name == "save-state") {
            // Follows the same rules as file(): not empty, and relative to the script's folder
            // unless absolute.
            if (done() || peek()->text.empty()) throw LineError{"'save-state' needs a file name"};
            const std::filesystem::path file = next()->text;
            return ScriptStep::SaveState{file.is_absolute() ? file : folder_ / file};
        }
        if (name == "end") return ScriptStep::End{};
        throw LineError{"unknown action '" + name +
                        "' (press, release, hold, type, screenshot, expect, bounce, save-state, end)"};
    }

    // The word after `expect` must be bare; a quoted "console" or "screen" falls through to the
    // unknown check.
    ScriptStep::Action expect() {
        constexpr const char* kChecks = "expect console \"TEXT\" or expect screen FILE";
        if (done()) throw LineError{std::string("'expect' needs what to check: ") + kChecks};
        const Token* what = next();
        if (what->text == "console" && !what->quoted) {
            std::string text = quotedString("'expect console'");
            if (text.empty()) throw LineError{"'expect console' needs a text that is not empty"};
            return ScriptStep::ExpectConsole{std::move(text)};
        }
        if (what->text == "screen" && !what->quoted) return ScriptStep::ExpectScreen{file("'expect screen'")};
        throw LineError{"unknown check '" + what->text + "' (" + kChecks + ")"};
    }

    // Reads an optional input, then on or off, then for on an optional duration and an optional
    // seed, in that order. `bounce left on 5ms seed 7` uses all of them; `bounce off` names no
    // input and applies to all inputs.
    ScriptStep::Action bounce() {
        ScriptStep::SetBounce set;
        if (done()) throw LineError{std::string("'bounce' needs on or off: ") + kBounceHint};
        // Anything but on or off in this place must be an input, so a misspelt mode such as
        // `bounce onn` is reported as an unknown input.
        if (peek()->text != "on" && peek()->text != "off") set.input = input("bounce");
        if (done()) throw LineError{std::string("'bounce' needs on or off: ") + kBounceHint};
        const std::string mode = next()->text;
        if (mode == "off") return set;
        if (mode != "on") throw LineError{"'bounce' needs on or off, not '" + mode + "': " + kBounceHint};
        Bounce bounce;
        // Without a duration the one Bounce starts with stays. A word other than seed is read as a
        // duration, so a stray word here is reported as a bad time.
        if (!done() && peek()->text != "seed") bounce.duration = positiveDuration("'bounce on'");
        if (!done() && peek()->text == "seed") {
            next();
            if (done()) throw LineError{"'seed' needs a whole number"};
            const std::string seed = next()->text;
            std::size_t used = 0;
            try {
                // std::stoull would accept leading blanks and a sign and would wrap "-1" to a huge
                // number, so the first character must be a digit.
                if (seed.empty() || seed.front() < '0' || seed.front() > '9') throw std::invalid_argument(seed);
                bounce.seed = std::stoull(seed, &used, 10);
            } catch (const std::exception&) {
                // Covers a seed too large for stoull as well as the throw above; zero marks both
                // as bad.
                used = 0;
            }
            // Comparing with the full length catches trailing characters: "12x" converts to 12
            // with 2 of 3 characters used and is refused.
            if (used != seed.size() || used == 0) throw LineError{"bad seed '" + seed + "' (a whole number)"};
        }
        set.bounce = bounce;
        return set;
    }

    std::vector<Token> tokens_;
    std::size_t index_ = 0;
    const std::filesystem::path& folder_;
};

// The word a script uses for the action, for messages; both kinds of check are `expect`. An action
// added to the variant has to be given its name here.
std::string actionName(const ScriptStep::Action& action) {
    return std::visit(Overloaded{
                          [](const ScriptStep::Press&) { return "press"; },
                          [](const ScriptStep::Release&) { return "release"; },
                          [](const ScriptStep::Hold&) { return "hold"; },
                          [](const ScriptStep::Type&) { return "type"; },
                          [](const ScriptStep::Screenshot&) { return "screenshot"; },
                          [](const ScriptStep::ExpectConsole&) { return "expect"; },
                          [](const ScriptStep::ExpectScreen&) { return "expect"; },
                          [](const ScriptStep::SetBounce&) { return "bounce"; },
                          [](const ScriptStep::SaveState&) { return "save-state"; },
                          [](const ScriptStep::End&) { return "end"; },
                      },
                      action);
}

bool isEnd(const ScriptStep::Action& action) { return std::holds_alternative<ScriptStep::End>(action); }
bool isEnd(const ScriptStep& step) { return isEnd(step.action); }

// The action a line carries, if it carries one (a wait does not).
const ScriptStep::Action* actionOf(const SequenceLine& line) {
    const auto* after = std::get_if<SequenceLine::After>(&line.what);
    return after ? &after->action : nullptr;
}

// A picture to compare the panel with must be there before the run starts,
// unless a screenshot of the script itself makes it.
template <class Fail>
void checkPictures(const Script& script, const Fail& fail) {
    // Timed steps and sequence lines lie in two lists; they are joined here with their line
    // numbers. The pointers refer into the script, which must not change while they are in use.
    std::vector<std::pair<unsigned, const ScriptStep::Action*>> actions;
    for (const ScriptStep& step : script.steps()) actions.emplace_back(step.line, &step.action);
    for (const SequenceLine& line : script.sequence())
        if (const ScriptStep::Action* action = actionOf(line)) actions.emplace_back(line.line, action);
    const auto taken = [&](const std::filesystem::path& file) {
        return std::any_of(actions.begin(), actions.end(), [&](const auto& entry) {
            // Paths are compared in normal form, as text alone: "shots/../menu.png" and "menu.png"
            // count as the same file, without either having to exist.
            const auto* shot = std::get_if<ScriptStep::Screenshot>(entry.second);
            return shot && shot->file.lexically_normal() == file.lexically_normal();
        });
    };
    // Pairs sort by line number first, so the fault reported is the one nearest the top of the
    // file.
    std::sort(actions.begin(), actions.end());
    for (const auto& [line, action] : actions) {
        const auto* expect = std::get_if<ScriptStep::ExpectScreen>(action);
        // With an error code, exists does not throw: a path that cannot be examined counts as
        // absent and gets the same message.
        std::error_code error;
        if (expect && !std::filesystem::exists(expect->file, error) && !taken(expect->file))
            throw fail(line, expect->file.string() + ": no such picture, and no screenshot of the script makes it");
    }
}



}  // namespace

// The order of steps that share a time: ordinary actions, then save-state, then end. If end,
// save-state and press all stand at 2s in that file order, they run as press, save-state, end, so
// the saved state follows the press and the end cuts nothing off.
int rankAtItsTime(const ScriptStep& step) {
    if (std::holds_alternative<ScriptStep::SaveState>(step.action)) return 1;
    return isEnd(step) ? 2 : 0;
}

// Writes a time in seconds, exactly and without trailing zeros, in a form parseTime reads back.
// 1500000000000 becomes "1.5s", and whole seconds get no point.
std::string formatTime(Picos time) {
    std::string text = std::to_string(time / kPicosPerSecond);
    if (const Picos fraction = time % kPicosPerSecond; fraction != 0) {
        std::string digits = std::to_string(fraction);
        // The fraction needs its leading zeros up to twelve digits. 250us is 250000000, nine
        // digits, so it becomes 000250000000 and then "0.00025s"; without the padding it would
        // read as 0.25s.
        digits.insert(0, 12 - digits.size(), '0');
        digits.erase(digits.find_last_not_of('0') + 1);
        text += "." + digits;
    }
    return text + "s";
}

// Shows bytes as a string a script could contain: the escapes are those readString understands.
// Anything outside printable ASCII becomes two hex digits, so byte 27 reads \x1b and the result
// stays on one line.
std::string quotedText(std::string_view bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char c : bytes) {
        switch (c) {
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += "\\\""; break;
            default: {
                // Unsigned, because a negative char would shift to a negative index into kHex.
                const auto u = static_cast<unsigned char>(c);
                if (u >= 0x20 && u < 0x7F) {
                    out.push_back(c);
                } else {
                    out += "\\x";
                    out.push_back(kHex[u >> 4]);
                    out.push_back(kHex[u & 0xF]);
                }
            }
        }
    }
    return out + "\"";
}

// Reads a single action with no time in front, by the same rules as in a script. No script name or
// line goes into the error, and the checks across lines in parseText do not apply.
ScriptStep::Action parseScriptAction(std::string_view words, const std::filesystem::path& folder) {
    try {
        std::vector<Token> tokens = tokenize(words);
        // Blank or comment-only input ends here, because lastAction would complain of an action
        // missing after a time.
        if (tokens.empty()) throw LineError{"no action"};
        return LineParser(std::move(tokens), folder).actionAlone();
    } catch (const LineError& e) {
        throw InputError(printable(e.what));
    }
}

// File names in the script are resolved against the script's own folder. For a bare name such as
// "menu.txt" that folder is the empty path, so they stay relative to the working directory.
Script Script::parse(const std::string& path) {
    const std::vector<std::uint8_t> text = readInputFile(path, "script", kMaxScriptBytes);
    Script script = parseText(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()), path,
                              std::filesystem::path(path).parent_path());
    // Only a file must contain something; parseText itself returns an empty script for text
    // without actions.
    if (script.steps_.empty() && script.sequence_.empty())
        throw InputError(printable(path + ": the script has no action (its lines are 'at TIME ACTION', "
                                          "'after DURATION ACTION' or 'wait console \"TEXT\" within DURATION')"));
    return script;
}

// True for the actions whose outcome counts as held or failed. A `wait console` is not an action
// and so cannot be asked about here.
bool isCheck(const ScriptStep::Action& action) {
    return std::holds_alternative<ScriptStep::ExpectConsole>(action) ||
           std::holds_alternative<ScriptStep::ExpectScreen>(action);
}

// Works in a fixed order: read the lines, check them against each other while they are still in
// file order, and sort last. Any fault throws, so a half-read script is not returned.
// checkPictures looks at the file system, so the result can depend on which pictures exist.
Script Script::parseText(std::string_view text, std::string name, std::filesystem::path folder, unsigned firstLine) {
    Script script;
    script.name_ = std::move(name);
    // The line's words go into the message: a control byte among them is shown, not sent.
    const auto fail = [&](unsigned line, const std::string& what) {
        return InputError(printable(script.name_ + ":" + std::to_string(line) + ": " + what));
    };

    unsigned line = firstLine - 1;
    // The bound includes text.size() so that a last line without a newline, or an empty text, is
    // still read. For "a\nb" start goes 0, 2, 4, and 4 is past the size of 3. The line counter
    // advances in the loop header, so a skipped blank line counts too.
    for (std::size_t start = 0; start <= text.size(); ++line) {
        const std::size_t stop = std::min(text.find('\n', start), text.size());
        const std::string_view content = text.substr(start, stop - start);
        start = stop + 1;
        try {
            std::vector<Token> tokens = tokenize(content);
            if (tokens.empty()) continue;
            ScriptLine parsed = LineParser(std::move(tokens), folder).parse(line + 1);
            if (auto* step = std::get_if<ScriptStep>(&parsed))
                script.steps_.push_back(std::move(*step));
            else
                script.sequence_.push_back(std::get<SequenceLine>(std::move(parsed)));
        } catch (const LineError& e) {
            // The line parser knows neither the script's name nor a position, so both are added
            // here.
            throw fail(line + 1, e.what);
        }
    }

    // In file order, so the message names the first line at fault.
    std::vector<unsigned> ends;
    for (const ScriptStep& step : script.steps_)
        if (isEnd(step)) ends.push_back(step.line);
    for (const SequenceLine& sequenced : script.sequence_)
        if (const auto* action = actionOf(sequenced); action && isEnd(*action)) ends.push_back(sequenced.line);
    std::sort(ends.begin(), ends.end());
    if (ends.size() > 1)
        throw fail(ends[1], "a second 'end' (the first is on line " + std::to_string(ends[0]) + ")");
    // Only a timed end is looked for, because the time of an `after` end is not known while
    // parsing.
    const auto end = std::find_if(script.steps_.begin(), script.steps_.end(),
                                  [](const ScriptStep& step) { return isEnd(step); });
    if (end != script.steps_.end()) {
        // Strictly later steps are refused; those at the end's own time are allowed, and the sort
        // below puts them before it. The iterator end is valid only until that sort moves the
        // steps.
        for (const ScriptStep& step : script.steps_)
            if (step.time > end->time)
                throw fail(step.line, "'" + actionName(step.action) + "' at " + formatTime(step.time) +
                                          " comes after the end at " + formatTime(end->time) + " (line " +
                                          std::to_string(end->line) + ")");
    }
    for (const ScriptStep& step : script.steps_) {
        const auto* hold = std::get_if<ScriptStep::Hold>(&step.action);
        // Written as a subtraction because time plus duration could overflow; step.time is below
        // kNever, as parseTime guarantees. Later code adds the two without checking again.
        if (hold && hold->duration >= kNever - step.time)
            throw fail(step.line, "the hold ends beyond the last time the board can count");
    }
    checkPictures(script, fail);

    // Stable, so steps of equal time and rank keep the order of the file. endTime relies on the
    // sort by time.
    std::stable_sort(script.steps_.begin(), script.steps_.end(), [](const ScriptStep& a, const ScriptStep& b) {
        if (a.time != b.time) return a.time < b.time;
        return rankAtItsTime(a) < rankAtItsTime(b);
    });
    return script;
}

// The time of the timed `end` if there is one, otherwise the last moment a step or its hold
// reaches: a hold at 1s for 3s and a press at 2s give 4s. Sequence lines have no fixed time and
// are not counted; without steps the result is 0.
Picos Script::endTime() const {
    Picos last = 0;
    for (const ScriptStep& step : steps_) {
        // Returning at once leaves out a hold that would run past the end.
        if (isEnd(step)) return step.time;
        const auto* hold = std::get_if<ScriptStep::Hold>(&step.action);
        last = std::max(last, step.time + (hold ? hold->duration : 0));
    }
    return last;
}

// A copy of the script with only the steps at or after the given time; this script is unchanged.
// The name and the whole sequence are kept, and resumedAt_ records where the copy begins.
Script Script::from(Picos time) const {
    Script later = *this;
    later.steps_.clear();
    for (const ScriptStep& step : steps_)
        if (step.time >= time) later.steps_.push_back(step);
    later.resumedAt_ = time;
    return later;
}

// Picks out the same three actions that queueScriptInput accepts; the two have to stay in step.
bool isScriptInput(const ScriptStep& step) {
    return std::holds_alternative<ScriptStep::Press>(step.action) ||
           std::holds_alternative<ScriptStep::Release>(step.action) ||
           std::holds_alternative<ScriptStep::Hold>(step.action);
}

// Asks whether the board's inputs already hold what queueScriptInput would add for this step.
// Other actions are not queued and give false.
bool scriptInputQueued(const Board& board, const ScriptStep& step) {
    if (const auto* press = std::get_if<ScriptStep::Press>(&step.action))
        return board.inputs.isQueued(press->input, step.time, true);
    if (const auto* release = std::get_if<ScriptStep::Release>(&step.action))
        return board.inputs.isQueued(release->input, step.time, false);
    // A hold is two changes, a press and a release at its end, and counts only if both are
    // waiting.
    if (const auto* hold = std::get_if<ScriptStep::Hold>(&step.action))
        return board.inputs.isQueued(hold->input, step.time, true) &&
               board.inputs.isQueued(hold->input, step.time + hold->duration, false);
    return false;
}

// Hands a press, release or hold to the board with the step's own time, which may lie ahead. False
// means that nothing was queued and the step is one for performScriptStep.
bool queueScriptInput(Board& board, const ScriptStep& step) {
    if (const auto* press = std::get_if<ScriptStep::Press>(&step.action)) {
        board.inputs.pressAt(press->input, step.time);
    } else if (const auto* release = std::get_if<ScriptStep::Release>(&step.action)) {
        board.inputs.releaseAt(release->input, step.time);
    } else if (const auto* hold = std::get_if<ScriptStep::Hold>(&step.action)) {
        board.inputs.hold(hold->input, step.time, hold->duration);
    } else {
        return false;
    }
    return true;
}

// Carries out a step at once and returns true only for `end`. A failed check or an InputError from
// a file is added to result.failures, so the caller can go on with the run. The log may be empty;
// failures are recorded either way.
bool performScriptStep(Board& board, const Script& script, const ScriptStep& step, ScriptResult& result,
                       const ScriptLog& log) {
    const auto say = [&](const std::string& text) {
        if (log) log(text);
    };
    const std::string where = script.name() + ":" + std::to_string(step.line) + ": ";
    bool ended = false;
    // The catch-all takes presses, releases and holds, which do nothing here because
    // queueScriptInput handles them. For the other actions the lambda with the exact type is
    // preferred over it.
    std::visit(Overloaded{
                   [](const auto&) {},
                   [&](const ScriptStep::Type& type) { board.console.type(type.bytes); },
                   [&](const ScriptStep::Screenshot& shot) {
                       try {
                           std::error_code ignored;
                           // A bare file name has no folder to make. An error in making one is
                           // dropped, and the save that follows is still tried.
                           if (shot.file.has_parent_path())
                               std::filesystem::create_directories(shot.file.parent_path(), ignored);
                           board.panel.savePng(shot.file.string());
                           // A dark panel is only mentioned in the log: the picture is saved and
                           // the step does not count as failed.
                           if (!board.panel.lit())
                               say(where + shot.file.string() + ": the panel is dark: " + board.panel.darkReason());
                       } catch (const InputError& e) {
                           result.failures.push_back(where + e.what());
                           say(result.failures.back());
                       }
                   },
                   [&](const ScriptStep::ExpectConsole& expect) {
                       if (board.console.hasShown(expect.text)) {
                           ++result.checksHeld;
                           return;
                       }
                       const std::size_t sent = board.console.size();
                       // The test keeps the unsigned subtraction from wrapping when little was
                       // sent. With 1000 characters sent the tail starts at 800, with 150 at 0.
                       const std::string tail = board.console.textSince(sent > kConsoleTail ? sent - kConsoleTail : 0);
                       result.failures.push_back(where + "at " + formatTime(step.time) + " the console has not shown " +
                                                 quotedText(expect.text) + "; its last " +
                                                 std::to_string(kConsoleTail) + " characters: " + quotedText(tail));
                       say(result.failures.back());
                   },
                   [&](const ScriptStep::ExpectScreen& expect) {
                       std::string failure;
                       try {
                           const std::optional<ScreenDifference> difference =
                               compareWithPicture(board.panel, expect.file);
                           if (!difference) {
                               ++result.checksHeld;
                               return;
                           }
                           const std::filesystem::path actual = actualPictureBeside(expect.file);
                           // Set before the panel is saved, so that if the save throws, the
                           // message still tells how the pictures differ.
                           failure = "at " + formatTime(step.time) + " the panel is not " + expect.file.string() +
                                     ": " + describe(*difference);
                           board.panel.savePng(actual.string());
                           failure += "; the panel is saved as " + actual.string();
                       } catch (const InputError& e) {
                           // An empty failure means the comparison itself threw, for instance on a
                           // damaged PNG, and the error stands alone. Otherwise the save failed
                           // and its error is appended to the difference.
                           failure += (failure.empty() ? "" : "; ") + std::string(e.what());
                       }
                       result.failures.push_back(where + failure);
                       say(result.failures.back());
                   },
                   [&](const ScriptStep::SetBounce& set) {
                       // No input in the step means that the setting goes to all inputs. For
                       // `off`, set.bounce is passed just as SetBounce starts with it.
                       if (set.input)
                           board.inputs.setBounce(*set.input, set.bounce);
                       else
                           board.inputs.setBounceAll(set.bounce);
                   },
                   [&](const ScriptStep::SaveState& save) {
                       try {
                           std::error_code ignored;
                           if (save.file.has_parent_path())
                               std::filesystem::create_directories(save.file.parent_path(), ignored);
                           // One picosecond past the step's time: Script::from with that value
                           // leaves out this step and the others at the same time. rankAtItsTime
                           // has put ordinary steps of that time before the save.
                           const StateFileInfo saved = saveStateFile(board, save.file.string(), step.time + 1);
                           say(where + "saved the board at " + formatTime(board.now()) + " as " + save.file.string() +
                               " (" + std::to_string(saved.bytes) + " bytes)");
                       } catch (const InputError& e) {
                           result.failures.push_back(where + e.what());
                           say(result.failures.back());
                       }
                   },
                   [&](const ScriptStep::End&) { ended = true; },
               },
               step.action);
    return ended;
}

// Registers the texts of both `expect console` forms and of `wait console` with the board's
// console, which performScriptStep later asks whether a text was shown.
void watchConsoleChecks(Board& board, const Script& script) {
    for (const ScriptStep& step : script.steps())
        if (const auto* expect = std::get_if<ScriptStep::ExpectConsole>(&step.action)) board.console.watch(expect->text);
    for (const SequenceLine& line : script.sequence()) {
        // A line that is not a wait is taken to be an `after`; std::get would throw if a third
        // kind were added without a branch here.
        if (const auto* wait = std::get_if<SequenceLine::WaitConsole>(&line.what)) {
            // Not looked for since power-on, but kept long enough to be found.
            board.console.watch(wait->text);
        } else if (const auto* expect =
                       std::get_if<ScriptStep::ExpectConsole>(&std::get<SequenceLine::After>(line.what).action)) {
            board.console.watch(expect->text);
        }
    }
}

}  // namespace vuzo
