// SPDX-License-Identifier: MIT
// Open, render, seek and close through the module record, as a host does.
#include <cmath>
#include <cstring>

#include "plugin/host.h"

namespace {

constexpr uint32_t kChunk = 2940;  // the staging buffer: 735 frames

const std::string kTone = VELMO_TONE_QEM;  // 3 songs, type B, a tone per song

// The frame stream of a file opened in a freshly loaded plug-in, one frame
// per render call so that no chunking is involved.
Bytes frameStream(const std::string& path, uint32_t frames, uint32_t songMs = 0) {
    Opened t = Opened::fresh(path);
    EXPECT_NE(t.handle, nullptr);
    if (songMs) t.setPosition(songMs);
    Bytes out;
    for (uint32_t i = 0; i < frames; ++i) {
        Bytes f = t.render(4);
        out.insert(out.end(), f.begin(), f.end());
    }
    return out;
}

const Bytes& toneStream() {
    static const Bytes stream = frameStream(kTone, 4 * 735);
    return stream;
}

// The stream must hold real, changing sound, or equality below proves nothing.
void requireSound(const Bytes& stream) {
    const int16_t* s = reinterpret_cast<const int16_t*>(stream.data());
    size_t changes = 0;
    for (size_t i = 2; i < stream.size() / 2; i += 2) changes += s[i] != s[i - 2];
    ASSERT_GT(changes, stream.size() / 400) << "the tune renders no changing sound";
}

Bytes slice(const Bytes& b, size_t from, size_t count) { return Bytes(b.begin() + from, b.begin() + from + count); }

SoundFormat sentinelFormat() {
    SoundFormat f;
    memset(&f, 0xA5, sizeof f);
    return f;
}

TEST(PlayHandle, OpenFillsTheWholeSoundFormat) {
    struct Case {
        std::string file;
        uint32_t lengthMs;
    };
    const Case cases[] = {
        {kTone, 3000},
        {writeTempTune("velmo-nosongs", bytesOf("QEM\nTYPE B\n")), 1000},
        {writeTempTune("velmo-songs0", bytesOf("QEM\nTYPE B\nSONGS 0\n")), 1000},
        {writeTempTune("velmo-songsmax", bytesOf("QEM\nSONGS 65535\nTYPE S\n")), 65535000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        SoundFormat f = sentinelFormat();
        VelmoHandle h = module().open(c.file.c_str(), &f);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(f.sampleRate, 44100u);
        EXPECT_EQ(f.channels, 2u);
        EXPECT_EQ(f.bitsPerSample, 16u);
        EXPECT_EQ(f.lengthMs, c.lengthMs);
        EXPECT_EQ(f.word4, 1u);
        EXPECT_EQ(f.word5, 10584u);
        EXPECT_EQ(f.word6, 1u);
        EXPECT_EQ(f.word7, 1u);
        module().close(h);
    }
}

TEST(PlayHandle, FailedOpensReturnNullAndLeaveTheFormatUntouched) {
    const std::string files[] = {
        "/nonexistent/velmo/none.qem",
        writeTempTune("velmo-lower", bytesOf("qem\nTYPE B\n")),
        writeTempTune("velmo-notype", bytesOf("QEM\nPLAYER 2000\nINIT 2000\n")),
        writeTempTune("velmo-empty", Bytes{}),
    };
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        SoundFormat f = sentinelFormat();
        EXPECT_EQ(module().open(file.c_str(), &f), nullptr);
        SoundFormat untouched = sentinelFormat();
        EXPECT_EQ(memcmp(&f, &untouched, sizeof f), 0);
    }
    SoundFormat f = sentinelFormat();
    EXPECT_EQ(module().open(nullptr, &f), nullptr);
    SoundFormat untouched = sentinelFormat();
    EXPECT_EQ(memcmp(&f, &untouched, sizeof f), 0);
}

TEST(PlayHandle, NullFormatReturnsNullWithoutLoading) {
    EXPECT_EQ(module().open(kTone.c_str(), nullptr), nullptr);
    // A load would reset the machine under the open handle; it must play on.
    requireSound(toneStream());
    Opened t = Opened::fresh(kTone);
    Bytes first = t.render(400);
    std::string other = writeTempTune("velmo-other", bytesOf("QEM\nTYPE B\nINIT 2000\nPLAYER 2000\n") + kMarker +
                                                         segmentOf(0x2000, 0x2000, {0x60}));
    EXPECT_EQ(module().open(other.c_str(), nullptr), nullptr);
    EXPECT_EQ(t.render(400), slice(toneStream(), 400, 400));
}

TEST(PlayHandle, RenderResults) {
    Opened t(kTone);
    ASSERT_NE(t.handle, nullptr);
    Bytes block(20000);
    EXPECT_EQ(module().render(nullptr, block.data(), 100), 0u);
    EXPECT_EQ(module().render(t.handle, block.data(), 0), 0u);
    for (uint32_t n : {1u, 2u, 3u, 4u, 2940u, 2941u, 2944u, 10584u, 20000u}) {
        EXPECT_EQ(module().render(t.handle, block.data(), n), n);
        EXPECT_EQ(module().render(t.handle, nullptr, n), n);
    }
    module().close(nullptr);
    EXPECT_EQ(module().setPosition(nullptr, 1000), 0u);
}

// What the host must receive for a sequence of render calls, from the frame
// stream and the rule for parts: whole chunks of 735 frames, then a last part
// of remaining / 4 frames whose 1 to 3 odd bytes are whatever the staging
// buffer holds at that place.
struct StagingModel {
    const Bytes& stream;
    size_t position = 0;
    Bytes staging = Bytes(kChunk, 0);

    void part(uint32_t bytes, Bytes& out) {
        uint32_t frameBytes = bytes / 4 * 4;
        std::copy_n(stream.begin() + position, frameBytes, staging.begin());
        position += frameBytes;
        out.insert(out.end(), staging.begin(), staging.begin() + bytes);
    }
    Bytes render(uint32_t n) {
        Bytes out;
        for (; n > kChunk; n -= kChunk) part(kChunk, out);
        part(n, out);
        return out;
    }
};

TEST(PlayHandle, BlocksAreCutIntoStagingChunks) {
    requireSound(toneStream());
    const std::vector<std::vector<uint32_t>> sequences = {
        {1, 400}, {2940, 400}, {2944, 400}, {2941, 400}, {2942, 2943, 4}, {10584, 400},
        {5880, 4}, {5881, 3}, {3, 2940, 3}, {7, 2937, 2945},
    };
    for (const auto& calls : sequences) {
        SCOPED_TRACE(testing::PrintToString(calls));
        Opened t = Opened::fresh(kTone);
        StagingModel model{toneStream()};
        for (uint32_t n : calls) EXPECT_EQ(t.render(n), model.render(n)) << "block of " << n;
    }
}

TEST(PlayHandle, ChunkingExamples) {
    requireSound(toneStream());
    const Bytes& s = toneStream();
    {
        Opened t = Opened::fresh(kTone);
        EXPECT_EQ(t.render(2944), slice(s, 0, 2944));  // 735 frames and then 1
        EXPECT_EQ(t.render(4), slice(s, 2944, 4));
    }
    {
        Opened t = Opened::fresh(kTone);
        Bytes b = t.render(2941);  // 735 frames, then a part of 1 byte with no frame
        EXPECT_EQ(slice(b, 0, 2940), slice(s, 0, 2940));
        EXPECT_EQ(b[2940], s[0]);
        EXPECT_EQ(t.render(4), slice(s, 2940, 4));
    }
    {
        Opened t = Opened::fresh(kTone);
        Bytes b = t.render(1);  // no frame at all: the fresh staging buffer is silent
        EXPECT_EQ(b[0], 0);
        EXPECT_EQ(t.render(2940), slice(s, 0, 2940));
    }
    {
        Opened t = Opened::fresh(kTone);
        EXPECT_EQ(t.render(10584), slice(s, 0, 10584));  // 3 x 735 + 441 frames
        EXPECT_EQ(t.render(8), slice(s, 10584, 8));
    }
}

// A host that passes no block only wants the song to move on: the call
// renders and throws the sound away, exactly as a real block of the same size.
Bytes afterBlock(uint32_t n, bool withBuffer) {
    Opened t = Opened::fresh(kTone);
    Bytes block(n);
    EXPECT_EQ(module().render(t.handle, withBuffer ? block.data() : nullptr, n), n);
    return t.render(2943);
}

TEST(PlayHandle, NullBufferAdvancesLikeARealBlock) {
    requireSound(toneStream());
    for (uint32_t n : {4u, 2947u, 10584u}) {
        SCOPED_TRACE(n);
        // The staging buffer's odd bytes carry over too.
        EXPECT_EQ(afterBlock(n, false), afterBlock(n, true));
    }
    EXPECT_NE(afterBlock(4, true), afterBlock(10584, true));
}

// Sound after 400 bytes of song 0 and a seek to the position.
Bytes afterSeek(uint32_t positionMs) {
    Opened t = Opened::fresh(kTone);
    t.render(400);
    EXPECT_EQ(t.setPosition(positionMs), 0u);
    return t.render(2940);
}

TEST(PlayHandle, SongsLieOneSecondApart) {
    requireSound(toneStream());
    Bytes song0 = afterSeek(0), song1 = afterSeek(1000), song2 = afterSeek(2000);
    requireSound(song0);
    EXPECT_EQ(afterSeek(999), song0);
    EXPECT_EQ(afterSeek(1999), song1);
    EXPECT_EQ(afterSeek(1500), song1);
    EXPECT_EQ(afterSeek(2999), song2);
    EXPECT_NE(song0, song1);
    EXPECT_NE(song1, song2);
    EXPECT_NE(song0, song2);
}

TEST(PlayHandle, PositionsAtAndBeyondTheEndAreIgnored) {
    requireSound(toneStream());
    for (uint32_t ms : {3000u, 3001u, 65535000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(ms);
        EXPECT_EQ(afterSeek(ms), slice(toneStream(), 400, 2940));
    }
}

// Sign changes around the mean: a rough pitch measure.
size_t crossings(const Bytes& pcm) {
    const int16_t* s = reinterpret_cast<const int16_t*>(pcm.data());
    size_t n = pcm.size() / 4;
    double mean = 0;
    for (size_t i = 0; i < n; ++i) mean += s[2 * i];
    mean /= static_cast<double>(n);
    size_t count = 0;
    for (size_t i = 1; i < n; ++i) count += (s[2 * i] > mean) != (s[2 * (i - 1)] > mean);
    return count;
}

TEST(PlayHandle, OpenPlaysSongZeroWhateverTheDefaultSong) {
    requireSound(toneStream());
    Bytes file = readFile(kTone);
    ASSERT_GT(file.size(), 5u);
    Bytes withDefault = bytesOf("QEM\r\nDEFSONG 2\r\n");
    withDefault.insert(withDefault.end(), file.begin() + 5, file.end());
    std::string path = writeTempTune("velmo-defsong", withDefault);
    Opened t(path);
    ASSERT_NE(t.handle, nullptr);
    size_t opened = crossings(t.render(4 * 4410));
    Opened ref(kTone);
    size_t song0 = crossings(ref.render(4 * 4410));
    ref.setPosition(2000);
    size_t song2 = crossings(ref.render(4 * 4410));
    EXPECT_NEAR(static_cast<double>(opened), static_cast<double>(song0), song0 * 0.05);
    EXPECT_GT(std::fabs(static_cast<double>(song2) - static_cast<double>(song0)), song0 * 0.2);
}

TEST(PlayHandle, TuneThatCannotStartOpensAndRendersSilence) {
    // TYPE B without INIT: it loads, but no song can start.
    std::string path = writeTempTune("velmo-noinit", bytesOf("QEM\nTYPE B\nPLAYER 2000\n") + kMarker +
                                                          segmentOf(0x2000, 0x2000, {0x60}));
    Opened t(path);
    ASSERT_NE(t.handle, nullptr);
    EXPECT_EQ(t.format.lengthMs, 1000u);
    EXPECT_EQ(t.render(10584), Bytes(10584, 0));
    EXPECT_EQ(t.setPosition(0), 0u);
    EXPECT_EQ(t.render(5), Bytes(5, 0));
}

TEST(PlayHandle, ASecondOpenTakesTheSharedMachineFromTheFirst) {
    requireSound(toneStream());
    Opened t(kTone);
    Bytes last = t.render(kChunk);
    EXPECT_EQ(module().open("/nonexistent/velmo/none.qem", &t.format), nullptr);
    // Nothing plays any more; the block repeats what the staging buffer holds.
    EXPECT_EQ(t.render(kChunk), last);
    EXPECT_EQ(t.format.lengthMs, 3000u);
}

}  // namespace
