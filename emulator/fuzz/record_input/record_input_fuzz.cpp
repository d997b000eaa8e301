// The sound file of --record-input (WAV, FLAC, Ogg, whatever libsndfile reads).
#include "board/firmware_image.h"
#include "frontend/wav_file.h"
#include "fuzz_files.h"
#include "fuzz_targets.h"

void vuzo::fuzz::fuzzRecordInput(const std::uint8_t* data, std::size_t size) {
    try {
        readWav(writeInput("input.wav", data, size));
    } catch (const InputError&) {
    }
}
