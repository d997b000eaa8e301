// vuzo-emu as a child process for the tests of the bench instruments: started
// with its output in files, waited for by what it prints, and reaped.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace vuzo::testing {

class EmulatorProcess {
public:
    // Starts vuzo-emu with `arguments`; its standard output and error go to
    // stdout.txt and stderr.txt in `dir` (made if missing).
    EmulatorProcess(const std::vector<std::string>& arguments, const std::filesystem::path& dir);
    ~EmulatorProcess();  // kills the process if it still runs

    bool started() const { return pid_ > 0; }
    std::string out() const;
    std::string err() const;
    // Waits (at most 60 s) until standard error shows `text`.
    bool waitForError(const std::string& text) const;
    // Waits (at most 60 s) for the process to end; its exit status, or -1.
    int wait();

private:
    pid_t pid_ = -1;
    std::filesystem::path out_, err_;
};

// Whether a program is on the PATH.
bool haveProgram(const std::string& name);

}  // namespace vuzo::testing
