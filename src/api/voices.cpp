// SPDX-License-Identifier: MIT
// The voice entries of the C interface: the voice mask, and the mix rendered
// together with each voice's own output from the chips' per-voice rings.
#include <algorithm>
#include <new>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "api/player_output.h"
#include "api/player_time.h"
#include "player/player.h"

namespace {

// n frames of one voice from its ring entries into stereo frames: a mono
// tune's entries on both sides, a stereo tune's entries (every other one, of
// `chip`) on that chip's side with the silent level on the other.
void copyVoice(const int16_t* __restrict from, int16_t* __restrict to, size_t n, bool stereo, int chip) {
    size_t k = 0;
#if defined(__SSE2__)
    if (stereo) {
        // Four frames at a time: the chip's side kept, the other side silent.
        const __m128i keep = _mm_set1_epi32(chip == 0 ? 0x0000FFFF : static_cast<int>(0xFFFF0000u));
        const __m128i silent = _mm_andnot_si128(keep, _mm_set1_epi16(kSilentLevel));
        for (; k + 4 <= n; k += 4) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + 2 * k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * k), _mm_or_si128(_mm_and_si128(v, keep), silent));
        }
    } else {
        // Eight entries at a time, each on both sides.
        for (; k + 8 <= n; k += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * k), _mm_unpacklo_epi16(v, v));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * k + 8), _mm_unpackhi_epi16(v, v));
        }
    }
#endif
    if (stereo) {
        for (; k < n; ++k) {
            to[2 * k + chip] = from[2 * k + chip];
            to[2 * k + 1 - chip] = kSilentLevel;
        }
    } else {
        for (; k < n; ++k) to[2 * k] = to[2 * k + 1] = from[k];
    }
}

// One part within one render part of the song's time line: the mix, and
// each voice asked for from the per-voice rings.
void renderVoicesPart(velmo_player* player, Machine& m, PlayerOutput& o, int16_t* mix, int16_t* const* voices,
                      size_t frames) {
    VoiceRings& rings = *o.rings;
    SampleRing& ring = m.ring;
    const bool stereo = ring.step == 2;
    rings.stale = false;
    rings.active = true;
    const uint32_t first = ring.readIndex;
    api_RenderEngine(player, mix, frames);
    rings.active = false;

    // The frames taken from the ring; the rest of the part (after the engine
    // gave up on a tune that produced nothing) holds the last levels.
    const uint32_t taken = (ring.readIndex - first) & kSampleRingMask;
    const size_t fromRing = stereo ? taken / 2 : taken;
    const int count = stereo ? 8 : 4;
    // Chips that ran without writing the voices (their rings did not have
    // the ring's capacity) left nothing to copy: those frames are silent.
    const bool written = !rings.stale;
    for (int v = 0; v < count; ++v) {
        int16_t* out = voices[v];
        if (!out) continue;
        const int chip = v / 4, c = v % 4;
        const int16_t* own = machine_VoiceSamples(rings, c);
        int16_t* held = o.voiceHeld[v];
        if (!written) std::fill(out, out + 2 * fromRing, kSilentLevel);
        // In at most two runs that do not cross the end of the storage.
        const size_t step = stereo ? 2 : 1;
        for (size_t k = 0; written && k < fromRing;) {
            const uint32_t at = (first + static_cast<uint32_t>(step * k)) & (rings.capacity - 1);
            const size_t run = std::min(fromRing - k, (rings.capacity - at) / step);
            copyVoice(own + at, out + 2 * k, run, stereo, chip);
            k += run;
        }
        if (fromRing > 0) {
            held[0] = out[2 * fromRing - 2];
            held[1] = out[2 * fromRing - 1];
        }
        // A mono tune holds one level on both sides, as the mix does.
        const int16_t right = stereo ? held[1] : held[0];
        for (size_t k = fromRing; k < frames; ++k) {
            out[2 * k] = held[0];
            out[2 * k + 1] = right;
        }
    }
}

}  // namespace

void VoiceRingsDeleter::operator()(VoiceRings* rings) const { delete rings; }

void output_ApplyVoiceMask(const PlayerOutput& o, Machine& m) {
    // Voice v is channel v % 4 of chip v / 4: one byte of the chip's mask.
    for (int chip = 0; chip < 2; ++chip) {
        uint32_t word = 0;
        for (int c = 0; c < 4; ++c)
            if (o.voiceMask & (1u << (4 * chip + c))) word |= 0xFFu << (8 * c);
        m.chips[chip].voiceMask.word = word;
    }
}

bool voices_RenderPart(velmo_player* player, Machine& m, PlayerOutput& o, int16_t* mix, int16_t* const* voices,
                       size_t frames) {
    if (!o.rings) {
        o.rings.reset(new (std::nothrow) VoiceRings);
        if (!o.rings) return false;
        o.rings->active = false;
        o.rings->stale = true;
        o.ringKnown = false;
    }
    VoiceRings& rings = *o.rings;
    m.voiceRings = &rings;
    SampleRing& ring = m.ring;
     // The unread entries have per-voice copies only if nothing but this
    // reader has been at the ring since the last per-voice render (a reader
    // may have taken some of them meanwhile). Otherwise they were mixed
    // without the voices, which then hold the silent level for them. Rings
    // of another capacity than the ring's (it grew while they were not
    // written) are made anew, and hold no copies either.
    const bool inStep = o.ringKnown && !rings.stale && ring.writeIndex == o.ringWrite &&
                        m.tune.scanlineCount == o.scanlines && rings.capacity == ring.capacity;
    if (!machine_FitVoiceRings(rings, ring)) return false;
    if (!inStep) {
        const uint32_t mask = ring.capacity - 1;
        for (uint32_t i = ring.readIndex; i != ring.writeIndex; i = (i + 1) & kSampleRingMask)
            for (int c = 0; c < 4; ++c) machine_VoiceSamples(rings, c)[i & mask] = kSilentLevel;
    }
    // One render part of the song's time line at a time: within one, the
    // frames taken from the ring come first and the level held (when the
    // engine gave up on the part) after them.
    const SongTimeline& song = api_OutputView(player).time->song;
    for (size_t done = 0; done < frames;) {
        const int64_t partEnd = (song.position / kRenderPartFrames + 1) * kRenderPartFrames;
        const size_t n = song.playing ? std::min(frames - done, size_t(partEnd - song.position)) : frames - done;
        int16_t* part[VELMO_MAX_VOICES] = {};
        for (int v = 0; v < VELMO_MAX_VOICES; ++v) part[v] = voices[v] ? voices[v] + 2 * done : nullptr;
        renderVoicesPart(player, m, o, mix + 2 * done, part, n);
        done += n;
    }
    o.ringWrite = ring.writeIndex;
    o.scanlines = m.tune.scanlineCount;
    o.ringKnown = true;
    return true;
}

extern "C" {

int velmo_voice_count(const velmo_player* player) {
    const OutputView view = api_OutputView(const_cast<velmo_player*>(player));
    if (!view.machine || !view.playable) return 0;
    return view.machine->tune.header.stereo ? 8 : 4;
}

velmo_status velmo_set_voice_mask(velmo_player* player, uint32_t mask) {
    const OutputView view = api_OutputView(player);
    if (!view.machine || (mask & ~uint32_t{VELMO_ALL_VOICES}) != 0) return VELMO_ERROR_ARGUMENT;
    view.output->voiceMask = mask;
    output_ApplyVoiceMask(*view.output, *view.machine);
    return VELMO_OK;
}

uint32_t velmo_get_voice_mask(const velmo_player* player) {
    const OutputView view = api_OutputView(const_cast<velmo_player*>(player));
    return view.machine ? view.output->voiceMask : 0;
}

size_t velmo_render_voices(velmo_player* player, int16_t* interleaved_stereo, int16_t* const voices[VELMO_MAX_VOICES],
                           size_t frames) {
    return output_Render(player, interleaved_stereo, nullptr, voices, frames);
}

size_t velmo_render_float(velmo_player* player, float* interleaved_stereo, size_t frames) {
    return output_Render(player, nullptr, interleaved_stereo, nullptr, frames);
}

}  // extern "C"
