// The codec's output written as a WAV file and a WAV file read as the ADC's
// input, through libsndfile.
#include "frontend/wav_file.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "board/firmware_image.h"

namespace vuzo::testing {
namespace {

class AudioWavFile : public ::testing::Test {
protected:
    std::string path(const std::string& name) {
        const auto dir = std::filesystem::path(VUZO_TEST_OUTPUT_DIR) / "wav";
        std::filesystem::create_directories(dir);
        return (dir / name).string();
    }
};

// On the run's timeline frame N is at board time N / rate from the
// timeline's start: silence before the first block and after the last, and
// a run in which nothing was sent is silence of the run's length.
TEST_F(AudioWavFile, OnTheTimelineEveryFrameLiesAtItsBoardTime) {
    const Picos frame = microseconds(64);
    const std::vector<AudioBlock> blocks{
        {milliseconds(5), 15'625.0, {{1, -1}, {2, -2}}},
        {milliseconds(5) + 10 * frame, 15'625.0, {{3, -3}}},
    };
    const WavTimeline run{0, milliseconds(10)};
    const std::string file = path("timeline.wav");
    const WavWritten written = writeWav(file, blocks, &run);
    EXPECT_EQ(written.frames, 156u);  // 10 ms at 15,625 frames a second, rounded
    const WavRead read = readWav(file);
    ASSERT_EQ(read.frames.size(), written.frames);
    const std::size_t first = 78;  // 5 ms in, rounded
    for (std::size_t i = 0; i < first; ++i) ASSERT_EQ(read.frames[i].left, 0) << i;
    EXPECT_EQ(read.frames[first].left, 1);
    EXPECT_EQ(read.frames[first + 1].left, 2);
    EXPECT_EQ(read.frames[first + 10].left, 3);
    for (std::size_t i = first + 11; i < read.frames.size(); ++i) ASSERT_EQ(read.frames[i].left, 0) << i;
    EXPECT_EQ(written.silenceFrames, written.frames - 3);

    const WavWritten quiet = writeWav(path("quiet.wav"), {}, &run);
    EXPECT_EQ(quiet.frames, 156u);
    EXPECT_EQ(quiet.silenceFrames, 156u);
    // Without the timeline, only what was sent and the gaps between.
    EXPECT_EQ(writeWav(path("sent.wav"), blocks).frames, 11u);
}

TEST_F(AudioWavFile, BlocksGoOutOneAfterAnotherWithTheirGapsAsSilence) {
    const Picos frame = microseconds(64);
    const std::vector<AudioBlock> blocks{
        {milliseconds(5), 15'625.0, {{1, -1}, {32767, -32768}, {3, -3}}},
        {milliseconds(5) + 3 * frame + 4 * frame, 15'625.0, {{4, -4}, {5, -5}}},
        {milliseconds(5) + 109 * frame, 31'250.0, {{6, -6}}},
    };
    const std::string file = path("blocks.wav");
    const WavWritten written = writeWav(file, blocks);
    EXPECT_EQ(written.rateHz, 15'625u);
    EXPECT_EQ(written.otherRateBlocks, 1u);
    EXPECT_EQ(written.silenceFrames, 4u + 100u);
    EXPECT_EQ(written.frames, 6u + 4u + 100u);

    const WavRead read = readWav(file);
    EXPECT_EQ(read.rateHz, 15'625u);
    ASSERT_EQ(read.frames.size(), written.frames);
    const std::vector<StereoFrame> start(read.frames.begin(), read.frames.begin() + 9);
    EXPECT_EQ(start, (std::vector<StereoFrame>{{1, -1}, {32767, -32768}, {3, -3}, {}, {}, {}, {}, {4, -4}, {5, -5}}))
        << "16-bit samples come back exact";
    EXPECT_EQ(read.frames.back(), (StereoFrame{6, -6}));
    EXPECT_EQ(read.frames[read.frames.size() - 2], StereoFrame{});
}

// Written frame by frame as the codec puts the frames out, the file is the
// one the blocks make at the end of a run, byte for byte.
TEST_F(AudioWavFile, WrittenAsTheFramesComeTheFileIsTheOneTheBlocksMake) {
    const Picos frame = microseconds(64);
    const std::vector<AudioBlock> blocks{
        {milliseconds(5), 15'625.0, {{1, -1}, {2, -2}, {3, -3}}},
        {milliseconds(5) + 13 * frame, 15'625.0, {{4, -4}}},
        {milliseconds(7), 31'250.0, {{5, -5}, {6, -6}}},
    };
    const WavTimeline run{0, milliseconds(20)};
    for (const bool timeline : {true, false}) {
        SCOPED_TRACE(timeline ? "on the run's timeline" : "what was sent");
        writeWav(path("whole.wav"), blocks, timeline ? &run : nullptr);
        WavStream stream(path("streamed.wav"), timeline ? std::optional<Picos>(0) : std::nullopt);
        for (const AudioBlock& block : blocks) {
            // As the codec's listener sees them: the block so far, its newest frame last.
            AudioBlock growing{block.start, block.rateHz, {}};
            for (const StereoFrame& f : block.frames) {
                growing.frames.push_back(f);
                stream.add(growing, growing.frames.size() == 1);
            }
        }
        const WavWritten written = stream.finish(run.end);
        EXPECT_EQ(written.blocks, 3u);
        EXPECT_EQ(written.otherRateBlocks, 1u);
        std::ifstream a(path("whole.wav"), std::ios::binary), b(path("streamed.wav"), std::ios::binary);
        const std::string whole{std::istreambuf_iterator<char>(a), {}}, streamed{std::istreambuf_iterator<char>(b), {}};
        EXPECT_GT(whole.size(), 44u);
        EXPECT_EQ(streamed, whole);
    }
}

// A WAV whose writing was cut off still announces the whole sound in its
// header; libsndfile reads what is there, so the header is checked.
TEST_F(AudioWavFile, ACutFileIsDamagedAndSaysHowMuchItLacks) {
    const std::string file = path("cut.wav");
    writeWav(file, {{0, 15'625.0, std::vector<StereoFrame>(1000, StereoFrame{7, -7})}});
    std::filesystem::resize_file(file, 44 + 1000);
    try {
        readWav(file);
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_EQ(std::string(e.what()), file + ": damaged: its header gives 4000 bytes of sound but the file holds 1000");
    }
}

TEST_F(AudioWavFile, NoOutputMakesAnEmptyFileAtTheFirmwaresRate) {
    const std::string file = path("empty.wav");
    const WavWritten written = writeWav(file, {});
    EXPECT_EQ(written.frames, 0u);
    const WavRead read = readWav(file);
    EXPECT_EQ(read.rateHz, 15'625u);
    EXPECT_TRUE(read.frames.empty());
}

TEST_F(AudioWavFile, AMonoFloatFileIsReadAsSixteenBitsInBothChannels) {
    const std::string file = path("mono.wav");
    SF_INFO info{};
    info.samplerate = 8000;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(out, nullptr);
    const float samples[] = {0.5f, -0.25f, 0.0f};
    ASSERT_EQ(sf_writef_float(out, samples, 3), 3);
    sf_close(out);

    const WavRead read = readWav(file);
    EXPECT_EQ(read.rateHz, 8000u);
    ASSERT_EQ(read.frames.size(), 3u);
    const int expected[] = {16384, -8192, 0};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(read.frames[i].left, expected[i], 1) << i;
        EXPECT_EQ(read.frames[i].right, read.frames[i].left) << i;
    }
}

TEST_F(AudioWavFile, AFileThatIsNotThereIsAnInputErrorNamingIt) {
    const std::string file = path("missing.wav");
    std::filesystem::remove(file);
    try {
        readWav(file);
        FAIL() << "no error";
    } catch (const InputError& e) {
        EXPECT_NE(std::string(e.what()).find(file), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace vuzo::testing
