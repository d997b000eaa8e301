/*
 * Spreads seeds over child processes and gathers their verdicts through pipes. Each child's output
 * is collected until its pipe closes; then the child is reaped, its totals line is picked out and
 * added up, and the rest is printed in one piece, so runs never mix their lines.
 * SoakTotals::workerLine and parseWorkerLine are the two ends of that exchange and must keep the
 * same fields in the same order. One thread does it all, waiting in poll, so the shared state
 * needs no locks.
 */
#include "soak/soak_parallel.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <stdexcept>

extern char** environ;

namespace vuzo::soak {

namespace {

// Must hold no space and stay within the 15 characters that parseWorkerLine reads for it.
constexpr const char* kWorkerTag = "soak-worker:";

// Stricter than std::stoull, which takes "12x" as 12 and wraps "-1" round to the largest value.
// Empty or overflowing text makes it throw, which leaves used at 0. The message names the whole
// item, so "5-x" is reported as such and not as "x".
std::uint64_t seedNumber(const std::string& text, const std::string& item) {
    std::size_t used = 0;
    unsigned long long value = 0;
    try {
        value = std::stoull(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size() || text.front() == '-' || text.front() == '+')
        throw std::invalid_argument("not a seed or a range of seeds: " + item);
    return value;
}

// Has no destructor: whoever holds it must close output and wait for pid, as finished does below.
struct Child {
    pid_t pid = -1;
    int output = -1;  // its standard output
    std::uint64_t seed = 0;
    std::string text;
};

Child start(int argc, char** argv, std::uint64_t seed) {
    std::vector<std::string> args(argv, argv + argc);
    args.emplace_back("--worker-seed");
    args.push_back(std::to_string(seed));
    // Filled only once args is complete, since a growing vector may move its strings and leave
    // these pointers dangling.
    std::vector<char*> pointers;
    for (std::string& a : args) pointers.push_back(a.data());
    pointers.push_back(nullptr);

    int pipeEnds[2];
    // Close-on-exec keeps both ends out of the other children. A sibling holding a copy of the
    // write end would keep this pipe open after its own child had ended. The copy made on standard
    // output does not inherit the flag.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error(std::string("no pipe: ") + std::strerror(errno));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    Child child;
    child.seed = seed;
    // The path names the running binary itself, whatever argv[0] or the working directory says.
    // The error comes back as the return value, not in errno.
    const int error = ::posix_spawn(&child.pid, "/proc/self/exe", &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (error != 0) {
        ::close(pipeEnds[0]);
        throw std::runtime_error("cannot start a run for seed " + std::to_string(seed) + ": " + std::strerror(error));
    }
    child.output = pipeEnds[0];
    return child;
}

}  // namespace

void SoakTotals::add(const SoakTotals& o) {
    runs += o.runs;
    failedRuns += o.failedRuns;
    events += o.events;
    checksHeld += o.checksHeld;
    checksFailed += o.checksFailed;
    probeShots += o.probeShots;
    logLines += o.logLines;
    boardSeconds += o.boardSeconds;
    wallSeconds += o.wallSeconds;
    // The runs are separate processes, so the largest peak is kept and not the sum.
    peakKiB = std::max(peakKiB, o.peakKiB);
}

std::string SoakTotals::workerLine() const {
    char text[256];
    // Seventeen significant digits bring a double back exactly.
    std::snprintf(text, sizeof text, "%s %u %u %u %u %u %u %u %.17g %.17g %ld", kWorkerTag, runs, failedRuns, events,
                  checksHeld, checksFailed, probeShots, logLines, boardSeconds, wallSeconds, peakKiB);
    return text;
}

bool SoakTotals::parseWorkerLine(const std::string& line, SoakTotals& out) {
    char tag[16] = {};
    int used = 0;
    SoakTotals t;
    // A full match gives 11, the tag and ten numbers; %n is not counted. It records where reading
    // stopped, so a line with anything after the last number is refused, and out is left
    // untouched.
    const int got = std::sscanf(line.c_str(), "%15s %u %u %u %u %u %u %u %lg %lg %ld%n", tag, &t.runs, &t.failedRuns,
                                &t.events, &t.checksHeld, &t.checksFailed, &t.probeShots, &t.logLines,
                                &t.boardSeconds, &t.wallSeconds, &t.peakKiB, &used);
    if (got != 11 || std::strcmp(tag, kWorkerTag) != 0 || static_cast<std::size_t>(used) != line.size()) return false;
    out = t;
    return true;
}

std::vector<std::uint64_t> parseSeedList(const std::vector<std::string>& items) {
    std::vector<std::uint64_t> seeds;
    for (const std::string& argument : items) {
        std::size_t start = 0;
        // The <= lets an empty argument or a trailing comma yield an empty item, which seedNumber
        // then refuses: "1," is an error, not seed 1.
        while (start <= argument.size()) {
            const std::size_t comma = std::min(argument.find(',', start), argument.size());
            const std::string item = argument.substr(start, comma - start);
            start = comma + 1;
            // Searching from the second character leaves a leading minus in the number, where it
            // is refused.
            const std::size_t dash = item.find('-', 1);
            if (dash == std::string::npos) {
                seeds.push_back(seedNumber(item, item));
                continue;
            }
            const std::uint64_t first = seedNumber(item.substr(0, dash), item);
            const std::uint64_t last = seedNumber(item.substr(dash + 1), item);
            if (last < first) throw std::invalid_argument("a range of seeds that runs backwards: " + item);
            if (last - first >= 1'000'000) throw std::invalid_argument("more than a million seeds: " + item);
            for (std::uint64_t s = first; s <= last; ++s) seeds.push_back(s);
        }
    }
    if (seeds.empty()) throw std::invalid_argument("no seed given");
    return seeds;
}

long peakMemoryKiB() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int runSeedsInParallel(int argc, char** argv, const std::vector<std::uint64_t>& seeds, unsigned jobs) {
    const auto wallStart = std::chrono::steady_clock::now();
    SoakTotals totals;
    unsigned unjudged = 0;  // children that ended without their totals: a bad input, or a crash
    std::map<int, Child> running;  // by output descriptor
    std::size_t next = 0;

    // Called once a child's pipe has closed or failed; the caller then drops the child from
    // running.
    const auto finished = [&](Child& child) {
        ::close(child.output);
        int status = 0;
        rusage usage{};
        while (::wait4(child.pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        // Stays at zero if no totals line turns up, so such a child adds only its peak memory and
        // is counted in unjudged instead.
        SoakTotals own;
        bool reported = false;
        std::string shown;
        for (std::size_t from = 0; from < child.text.size();) {
            const std::size_t newline = std::min(child.text.find('\n', from), child.text.size());
            const std::string line = child.text.substr(from, newline - from);
            from = newline + 1;
            if (SoakTotals::parseWorkerLine(line, own))
                reported = true;
            else
                shown += line + '\n';
        }
        std::fputs(shown.c_str(), stdout);
        if (!reported) {
            ++unjudged;
            std::printf("seed %" PRIu64 ": the run ended without its totals (%s)\n", child.seed,
                        WIFSIGNALED(status) ? strsignal(WTERMSIG(status)) : "see its messages above");
        }
        // The kernel's figure covers the child up to its exit, and exists even for one that
        // crashed before reporting.
        own.peakKiB = std::max(own.peakKiB, usage.ru_maxrss);
        totals.add(own);
        std::fflush(stdout);
    };

    while (next < seeds.size() || !running.empty()) {
        while (next < seeds.size() && running.size() < jobs) {
            Child child = start(argc, argv, seeds[next++]);
            running.emplace(child.output, std::move(child));
        }
        std::vector<pollfd> fds;
        // Built afresh each turn with revents at 0, so when a signal interrupts poll the loop
        // below finds nothing to do.
        for (const auto& [fd, child] : running) fds.push_back({fd, POLLIN, 0});
        if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
            throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
        for (const pollfd& p : fds) {
            // Any event counts, not just POLLIN, because a closed pipe may show up as POLLHUP
            // alone.
            if (p.revents == 0) continue;
            Child& child = running.at(p.fd);
            char buffer[4096];
            // One read a turn, as the pipe blocks: a second could stall on this child while others
            // wait.
            const ssize_t got = ::read(p.fd, buffer, sizeof buffer);
            if (got > 0) {
                child.text.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            finished(child);
            // No child is started inside this loop, so a descriptor just closed cannot return as
            // another child's while fds still lists it.
            running.erase(p.fd);
        }
    }

    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallStart).count();
    std::printf("soak: %u runs, %u at a time, %u events, %.1f s of board time (%.1f h) in %.1f s of wall time (%.1f s "
                "of the runs' own); %u checks held (of %u probe pictures, %u numbered log lines, and each run's fault "
                "and fatal-error checks), %u failed; %u of %zu runs failed%s; peak memory %.1f MiB (the largest run)\n",
                totals.runs, jobs, totals.events, totals.boardSeconds, totals.boardSeconds / 3600, wall,
                totals.wallSeconds, totals.checksHeld, totals.probeShots, totals.logLines, totals.checksFailed,
                totals.failedRuns + unjudged, seeds.size(),
                unjudged > 0 ? (", " + std::to_string(unjudged) + " of them without a verdict").c_str() : "",
                static_cast<double>(totals.peakKiB) / 1024);
    // A child without totals counts as failed, so a crash cannot pass for success.
    return totals.failedRuns + unjudged == 0 ? 0 : 1;
}

}  // namespace vuzo::soak
