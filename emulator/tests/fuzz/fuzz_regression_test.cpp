// Every input a fuzz target ever failed on (its regressions/ folder), and its
// seed corpus, through the same function as the fuzzer calls: no exception
// other than the bad-input one may escape, and none may take unbounded
// memory. A hang shows as the test's time-out.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_targets.h"

namespace vuzo::testing {
namespace {

// Peak resident memory of this process so far, in bytes.
long peakMemory() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss * 1024L;
}

// Far above what any good input needs (a converted picture or song is a few
// MB), far below what an input that sizes buffers from its header takes.
constexpr long kMemoryBound = 1L << 30;

std::vector<std::filesystem::path> filesIn(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(folder))
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.is_regular_file() && entry.path().filename() != "README.md") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace
}  // namespace vuzo::testing

namespace vuzo::fuzz {
void PrintTo(const NamedTarget& target, std::ostream* out) { *out << target.folder; }
}  // namespace vuzo::fuzz

namespace vuzo::testing {
namespace {

class FuzzReplay : public ::testing::TestWithParam<fuzz::NamedTarget> {};

TEST_P(FuzzReplay, KeptInputsAndTheCorpusAreHandled) {
    const fuzz::NamedTarget target = GetParam();
    const std::filesystem::path folder = std::filesystem::path(VUZO_FUZZ_DIR) / target.folder;
    std::vector<std::filesystem::path> inputs = filesIn(folder / "corpus");
    ASSERT_FALSE(inputs.empty()) << "no seed corpus in " << folder;
    for (const auto& file : filesIn(folder / "regressions")) inputs.push_back(file);
    for (const auto& file : inputs) {
        SCOPED_TRACE(file.string());
        std::ifstream in(file, std::ios::binary);
        const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const long before = peakMemory();
        try {
            target.run(bytes.data(), bytes.size());
        } catch (const std::exception& e) {
            ADD_FAILURE() << "escaped: " << e.what();
        }
        EXPECT_LT(peakMemory() - before, kMemoryBound);
    }
}

INSTANTIATE_TEST_SUITE_P(Targets, FuzzReplay, ::testing::ValuesIn(fuzz::kFuzzTargets),
                         [](const auto& info) { return std::string(info.param.folder); });

}  // namespace
}  // namespace vuzo::testing
