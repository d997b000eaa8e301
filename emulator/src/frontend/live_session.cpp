#include "frontend/live_session.h"

namespace vuzo {

namespace {
constexpr std::string_view kWhere = ":0: ";  // where performScriptStep says a step of no file is
}

LiveSession::LiveSession(Board& board, SessionRecorder* recorder, std::string loadedState)
    : board_(board), recorder_(recorder), noScript_(Script::parseText("", "")), lastState_(std::move(loadedState)) {}

std::optional<std::string> LiveSession::perform(ScriptStep step) {
    step.time = board_.now();
    step.line = 0;
    if (recorder_ != nullptr) recorder_->note(step);
    if (queueScriptInput(board_, step)) return std::nullopt;
    // A live save keeps what was done up to now, and what follows at this very time is still to come.
    if (const auto* save = std::get_if<ScriptStep::SaveState>(&step.action)) {
        try {
            saveState(save->file.string());
        } catch (const InputError& e) {
            return e.what();
        }
        return std::nullopt;
    }
    ScriptResult result;
    performScriptStep(board_, noScript_, step, result, {});
    if (result.failures.empty()) return std::nullopt;
    std::string failure = result.failures.front();
    if (failure.starts_with(kWhere)) failure.erase(0, kWhere.size());
    return failure;
}

StateFileInfo LiveSession::saveState(const std::string& path) {
    const StateFileInfo saved = saveStateFile(board_, path);
    lastState_ = path;
    return saved;
}

StateFileInfo LiveSession::loadState(const std::string& path) {
    const StateFileInfo loaded = loadStateFile(board_, path);
    lastState_ = path;
    ++loads_;
    if (recorder_ != nullptr) recorder_->restart(board_.now(), path);
    return loaded;
}

}  // namespace vuzo
