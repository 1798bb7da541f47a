// SPDX-License-Identifier: MIT
// No allocation failure crosses the C interface: the n-th allocation made by
// the library fails, for every n, through a whole sequence of entries; every
// entry gives a documented result, renders never exceed what was asked, and
// the player stays usable or is cleanly dropped (the sanitizer build checks
// that nothing leaks).
#include <cstdlib>
#include <new>

#include "api_support.h"

namespace {

// The allocation counter: while armed, the allocation numbered failAt fails.
bool gArmed = false;
long gCount = 0;
long gFailAt = -1;
bool gFailed = false;

bool shouldFail() {
    if (!gArmed) return false;
    if (++gCount != gFailAt) return false;
    gFailed = true;
    return true;
}

void* allocate(std::size_t n) {
    if (shouldFail()) return nullptr;
    return std::malloc(n ? n : 1);
}

}  // namespace

void* operator new(std::size_t n) {
    void* p = allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new[](std::size_t n) {
    void* p = allocate(n);
    if (!p) throw std::bad_alloc();
    return p;
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// What any entry may answer when memory runs out somewhere inside it.
bool allowed(velmo_status s) { return s == VELMO_OK || s == VELMO_ERROR_MEMORY || s == VELMO_ERROR_NO_TUNE; }

// The whole sequence; records the first entry that gave something else.
std::string runSequence(const Bytes& tune, const Bytes& other) {
    std::string wrong;
    auto check = [&](const char* what, velmo_status s) {
        if (!allowed(s) && wrong.empty()) wrong = std::string(what) + ": " + velmo_status_text(s);
    };
    auto checkFrames = [&](const char* what, size_t got, size_t asked) {
        if (got > asked && wrong.empty()) wrong = std::string(what) + " gave more than asked";
    };
    static int16_t pcm[2 * 2000], v0[2 * 2000], v5[2 * 2000];
    static float fl[2 * 2000];
    int16_t* voices[VELMO_MAX_VOICES] = {v0, nullptr, nullptr, nullptr, nullptr, v5};

    velmo_status status = VELMO_OK;
    velmo_player* p = velmo_open_memory(tune.data(), tune.size(), &status);
    check("open", status);
    if (!p) return status == VELMO_ERROR_MEMORY ? wrong : "open: no player and " + std::string(velmo_status_text(status));
    check("select", velmo_select_song(p, 0));
    checkFrames("render", velmo_render(p, pcm, 2000), 2000);
    checkFrames("render float", velmo_render_float(p, fl, 2000), 2000);
    check("mask", velmo_set_voice_mask(p, 0x21));
    checkFrames("voices", velmo_render_voices(p, pcm, voices, 2000), 2000);
    check("seek", velmo_seek(p, 200));
    (void)velmo_tell(p);
    check("rate", velmo_set_output_rate(p, 48000));
    checkFrames("render at 48 kHz", velmo_render(p, pcm, 2000), 2000);
    checkFrames("voices at 48 kHz", velmo_render_voices(p, pcm, voices, 2000), 2000);
    check("stage", velmo_set_output_stage(p, VELMO_STAGE_CLICK_FREE));
    check("seek", velmo_seek(p, 900));
    checkFrames("render click-free", velmo_render(p, pcm, 2000), 2000);
    velmo_play_options o{};
    o.length_ms = 300;
    o.fade_ms = 100;
    check("play", velmo_play_song(p, 0, &o));
    for (int i = 0; i < 10; ++i) checkFrames("render to the end", velmo_render(p, pcm, 2000), 2000);
    velmo_detection d;
    check("detect", velmo_detect_length(p, 0, 500, &d));
    velmo_length_options lo{};
    lo.detect.limit_ms = 500;
    velmo_length l;
    check("length", velmo_song_length(p, 0, &lo, &l));
    o = velmo_play_options{};
    o.length.detect.limit_ms = 500;
    check("play with the library's length", velmo_play_song(p, 0, &o));
    checkFrames("render", velmo_render(p, pcm, 2000), 2000);
    check("rate back", velmo_set_output_rate(p, 44100));
    const velmo_status loaded = velmo_load_memory(p, other.data(), other.size());
    check("load", loaded);
    checkFrames("render after load", velmo_render(p, pcm, 2000), 2000);
    velmo_info* info = velmo_read_info_memory(other.data(), other.size(), &status);
    check("read info", status);
    if ((info == nullptr) != (status != VELMO_OK) && wrong.empty()) wrong = "read info: result and status disagree";
    velmo_free_info(info);
    velmo_close(p);
    return wrong;
}

}  // namespace

TEST(ApiAllocationFailure, NoFailureCrossesTheInterface) {
    const Bytes tune = stereoTune();
    const Bytes other = songsTune();
    long n = 1;
    for (;; ++n) {
        gCount = 0;
        gFailAt = n;
        gFailed = false;
        gArmed = true;
        const std::string wrong = runSequence(tune, other);
        gArmed = false;
        ASSERT_EQ(wrong, "") << "with allocation " << n << " failing";
        if (!gFailed) break;  // the sequence made fewer than n allocations
    }
    std::printf("%ld allocations planted to fail\n", n - 1);
    // The sequence allocates, so the failures were really planted.
    EXPECT_GT(n, 10);
    // And a player that met them all still plays a whole sequence.
    gFailAt = -1;
    EXPECT_EQ(runSequence(tune, other), "");
}
