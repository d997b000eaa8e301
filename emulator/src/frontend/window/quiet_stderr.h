// Standard error silenced for a while: ALSA, PulseAudio, JACK and Wayland
// each print their own complaints there while SDL probes them, and where
// there is no such device or display they are noise before the one line
// that matters, which the runner prints itself.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace vuzo {

class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        const int null = ::open("/dev/null", O_WRONLY);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            ::dup2(saved_, STDERR_FILENO);
            ::close(saved_);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_ = -1;
};

}  // namespace vuzo
