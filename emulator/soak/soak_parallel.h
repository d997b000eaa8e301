// Many seeds of a soak over a machine's cores: one vuzo-soak process a seed,
// as a batch scheduler spread over many machines would start it, at most
// `jobs` at a time. Each child is started with this program's own arguments
// and --worker-seed N (which outweighs --seed), so every option reaches it
// unchanged; its lines are printed whole when it ends, and its totals, which
// it reports on a line of its own, are added up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vuzo::soak {

// What a run or a set of runs came to; a worker prints it as workerLine().
struct SoakTotals {
    unsigned runs = 0, failedRuns = 0, events = 0, checksHeld = 0, checksFailed = 0, probeShots = 0, logLines = 0;
    double boardSeconds = 0, wallSeconds = 0;
    long peakKiB = 0;  // the largest process's peak resident memory

    void add(const SoakTotals& other);
    std::string workerLine() const;
    // Reads a worker's line back; false if `line` is not one.
    static bool parseWorkerLine(const std::string& line, SoakTotals& out);
};

// "1-64", "3", "1,5,9-12" (one argument or several): the seeds, in order.
// Throws std::invalid_argument naming a bad item.
std::vector<std::uint64_t> parseSeedList(const std::vector<std::string>& items);

// This process's peak resident memory so far, in KiB.
long peakMemoryKiB();

// Runs `argv` (this program's own command line) once a seed with
// --worker-seed N, `jobs` at a time; prints each child's lines and the
// totals; returns 0 if every run passed, 1 if one failed or ended without
// its totals (a crash). The inputs are best checked before: every child
// would refuse a bad one.
int runSeedsInParallel(int argc, char** argv, const std::vector<std::uint64_t>& seeds, unsigned jobs);

}  // namespace vuzo::soak
