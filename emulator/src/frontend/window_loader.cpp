// window_app.h for the program: the calls go to the window module, loaded
// from beside the program the first time one is made (see window_module.h).
#include <dlfcn.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>

#include "frontend/window/window_module.h"

namespace vuzo {

namespace {

std::atomic<const WindowModule*> loaded{nullptr};

// The module, or the reason it cannot be had.
const WindowModule* load(std::string& why) {
    if (const WindowModule* module = loaded.load()) return module;
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::filesystem::path file = self.parent_path() / kWindowModuleFile;
    void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* text = ::dlerror();
        why = "cannot load the window's module: " + std::string(text != nullptr ? text : file.string());
        return nullptr;
    }
    const auto entry = reinterpret_cast<const WindowModule* (*)()>(::dlsym(handle, kWindowModuleEntry));
    if (entry == nullptr) {
        why = "cannot load the window's module: " + file.string() + " has no " + kWindowModuleEntry;
        return nullptr;
    }
    loaded.store(entry());
    return loaded.load();
}

}  // namespace

std::string windowUnavailableReason() {
    std::string why;
    const WindowModule* module = load(why);
    return module != nullptr ? module->unavailableReason() : why;
}

WindowRun runWindow(Board& board, Picos end, const Script* script, const ScriptLog& log,
                    const WindowOptions& options) {
    std::string why;
    const WindowModule* module = load(why);
    if (module == nullptr) throw std::runtime_error(why);
    return module->run(board, end, script, log, options);
}

void requestWindowStop() {
    // No module loaded: no window to stop.
    if (const WindowModule* module = loaded.load()) module->requestStop();
}

}  // namespace vuzo
