// The state file loader, on a board the monitor has loaded nothing into
// (whose digests a seed saved from such a board matches, so the fuzzer gets
// past the header into the saved board itself).
#include "board/s3cev40.h"
#include "board/state_file.h"
#include "fuzz_files.h"
#include "fuzz_targets.h"

void vuzo::fuzz::fuzzStateFile(const std::uint8_t* data, std::size_t size) {
    static Board* board = [] {
        auto* b = new Board(BoardOptions{.strict = false});
        b->loadNothing();
        return b;
    }();
    try {
        loadStateFile(*board, writeInput("board.state", data, size));
    } catch (const InputError&) {
    }
}
