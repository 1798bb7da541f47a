// SPDX-License-Identifier: MIT
// The output stage of the C interface: 16-bit or float samples at the output
// rate, exact or click-free, up to the song's end with its fade. At 44100 Hz
// in the exact stage the engine's frames pass straight through; otherwise
// every part of engine frames is staged into floats (click-free: through the
// high-pass chain of its stream), and at another rate every stream (the mix,
// and each voice asked for) goes through a resampler of its own, all fed the
// same blocks so that a voice's stream is resampled exactly as a solo
// render's mix is.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "api/guard.h"
#include "api/player_output.h"
#include "api/player_time.h"
#include "api/resample/resampler.h"

namespace {

// Render requests are cut as the plug-in cuts a host's block: parts of 735
// frames and a last part of the rest.
constexpr size_t kPartFrames = 735;
constexpr size_t kDeliverFrames = 8192;

inline float toFloat(int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); }

// Rounded to the nearest, ties to even, and clipped. The conversion
// instruction rounds as nearbyint does in the default rounding mode, without
// the library call that nearbyint costs where SSE4.1 is not assumed.
inline int16_t toInt16(float x) {
#if defined(__SSE2__)
    const float scaled = x * 32768.0f;
    if (!(scaled > -32768.0f)) return -32768;  // a NaN too, as the comparisons below it do
    if (scaled >= 32767.0f) return 32767;
    return static_cast<int16_t>(_mm_cvtss_si32(_mm_set_ss(scaled)));
#else
    const float scaled = std::nearbyint(x * 32768.0f);
    if (scaled <= -32768.0f) return -32768;
    if (scaled >= 32767.0f) return 32767;
    return static_cast<int16_t>(scaled);
#endif
}

}  // namespace

struct PartBuffers {
    int16_t mix[2 * kPartFrames];
    int16_t voices[VELMO_MAX_VOICES][2 * kPartFrames];
    float mixOut[2 * kPartFrames];
    float voicesOut[VELMO_MAX_VOICES][2 * kPartFrames];
};

void PartBuffersDeleter::operator()(PartBuffers* parts) const { delete parts; }

namespace {

// 44100 Hz, exact: the engine's frames, with the voices when asked for, in
// the plug-in's parts.
bool renderDirect(velmo_player* player, Machine& m, PlayerOutput& o, int16_t* mix, int16_t* const* voices,
                  size_t frames) {
    if (!voices) {
        api_RenderEngine(player, mix, frames);
        return true;
    }
    int16_t* part[VELMO_MAX_VOICES];
    size_t done = 0;
    while (done < frames) {
        const size_t left = frames - done;
        const size_t n = left > kPartFrames ? kPartFrames : left;
        for (int v = 0; v < VELMO_MAX_VOICES; ++v) part[v] = voices[v] ? voices[v] + 2 * done : nullptr;
        if (!voices_RenderPart(player, m, o, mix + 2 * done, part, n)) return false;
        done += n;
    }
    return true;
}

// One part of at most kPartFrames engine frames, staged: parts.mixOut and,
// for each voice wanted, parts.voicesOut[v] hold floats of the stage in
// force. `want` null: no voices.
bool stagedPart(velmo_player* player, Machine& m, PlayerOutput& o, const bool* want, size_t n) {
    PartBuffers& b = *o.parts;
    const int64_t at = api_ViewPlayer(player).time->song.position;
    int16_t* voices[VELMO_MAX_VOICES] = {};
    if (want) {
        for (int v = 0; v < VELMO_MAX_VOICES; ++v) voices[v] = want[v] ? b.voices[v] : nullptr;
        if (!voices_RenderPart(player, m, o, b.mix, voices, n)) return false;
    } else {
        api_RenderEngine(player, b.mix, n);
    }
    const bool clickFree = o.kind == VELMO_STAGE_CLICK_FREE;
    auto stage = [&](ClickFreeStream& filter, const int16_t* in, float* out) {
        if (clickFree) {
            clickFree_Run(filter, at, in, out, n);
        } else {
            for (size_t i = 0; i < 2 * n; ++i) out[i] = toFloat(in[i]);
        }
    };
    stage(o.mixFilter, b.mix, b.mixOut);
    for (int v = 0; v < VELMO_MAX_VOICES; ++v)
        if (voices[v]) stage(o.voiceFilters[v], b.voices[v], b.voicesOut[v]);
    return true;
}

bool haveParts(PlayerOutput& o) {
    if (!o.parts) o.parts.reset(new (std::nothrow) PartBuffers);
    return o.parts != nullptr;
}

// 44100 Hz through the staged parts.
bool renderStaged(velmo_player* player, Machine& m, PlayerOutput& o, int16_t* mix, float* mixFloat,
                  int16_t* const* voices, size_t frames) {
    if (!haveParts(o)) return false;
    const int count = m.tune.header.stereo ? 8 : 4;
    bool want[VELMO_MAX_VOICES] = {};
    for (int v = 0; v < count && voices; ++v) want[v] = voices[v] != nullptr;
    const PartBuffers& b = *o.parts;
    size_t done = 0;
    while (done < frames) {
        const size_t n = std::min(frames - done, kPartFrames);
        if (!stagedPart(player, m, o, voices ? want : nullptr, n)) return false;
        for (size_t i = 0; i < 2 * n; ++i) {
            if (mix) mix[2 * done + i] = toInt16(b.mixOut[i]);
            if (mixFloat) mixFloat[2 * done + i] = b.mixOut[i];
        }
        for (int v = 0; v < count; ++v)
            if (want[v])
                for (size_t i = 0; i < 2 * n; ++i) voices[v][2 * done + i] = toInt16(b.voicesOut[v][i]);
        done += n;
    }
    return true;
}

// One resampled stream: its resampler, and the frames it has given out that
// were not delivered yet.
struct Stream {
    Resampler* resampler = nullptr;
    std::vector<float> queue;  // interleaved stereo, from `head` on
    size_t head = 0;
    int64_t fed = 0;  // engine frames fed since the last restart

    size_t queued() const { return (queue.size() - head) / 2; }
    void clear() {
        if (resampler) resampler_Clear(resampler);
        queue.clear();
        head = 0;
        fed = 0;
    }
};

}  // namespace

struct OutputStage {
    int rate = kEngineRate;
    Stream mix;
    Stream voices[VELMO_MAX_VOICES];
    std::vector<float> out;  // room for what a resampler makes of one part
    // Where the engine stood after the last block: a change found at the
    // next render means that something else moved it (a seek).
    uint32_t ringRead = 0, ringWrite = 0;
    int32_t scanlines = 0;
    bool known = false;

    ~OutputStage() {
        resampler_Delete(mix.resampler);
        for (Stream& s : voices) resampler_Delete(s.resampler);
    }
};

namespace {

void restartAll(OutputStage& stage) {
    stage.mix.clear();
    for (Stream& s : stage.voices) s.clear();
    stage.known = false;
}

// Feeds n staged engine frames to the stream's resampler and queues what
// comes out.
bool feed(OutputStage& stage, Stream& stream, const float* frames, size_t n) {
    if (!stream.resampler && !(stream.resampler = resampler_Create(stage.rate))) return false;
    // Compact the queue before it grows: what was delivered goes.
    if (stream.head > 0 && stream.head * 2 >= stream.queue.size()) {
        stream.queue.erase(stream.queue.begin(), stream.queue.begin() + static_cast<std::ptrdiff_t>(stream.head));
        stream.head = 0;
    }
    const size_t room = n * static_cast<size_t>(stage.rate) / kEngineRate + 64;
    stage.out.resize(2 * room);
    size_t taken = 0;
    while (taken < n) {
        size_t used = 0, made = 0;
        if (!resampler_Process(stream.resampler, frames + 2 * taken, n - taken, used, stage.out.data(), room, made))
            return false;
        stream.queue.insert(stream.queue.end(), stage.out.begin(), stage.out.begin() + 2 * static_cast<std::ptrdiff_t>(made));
        taken += used;
        if (used == 0 && made == 0) return false;
    }
    stream.fed += static_cast<int64_t>(n);
    return true;
}

// A voice stream that missed blocks the mix was fed (it was not asked for)
// starts afresh, behind as many silent frames as the mix has queued and still
// holds back in its resampler, so that it lines up with the mix again (to
// within a frame): a fresh resampler's first frame falls at the time of its
// first input, which the mix reaches after those frames. Silent is the
// stage's silence: the chips' level when exact, 0 when click-free.
void catchUp(OutputStage& stage, Stream& voice, float silent) {
    if (voice.fed == stage.mix.fed) return;
    voice.clear();
    const double held = stage.mix.resampler ? resampler_Delay(stage.mix.resampler) : 0.0;
    const size_t frames = stage.mix.queued() + static_cast<size_t>(std::lround(held));
    voice.queue.assign(2 * frames, silent);
    voice.fed = stage.mix.fed;
}

// Delivers n frames of a stream, as int16 or float (the caller has made sure
// that it has them; should it not, the rest is silent).
void deliver(Stream& stream, size_t n, int16_t* as16, float* asFloat, float silent) {
    const size_t have = std::min(stream.queued(), n);
    const float* from = stream.queue.data() + stream.head;
    for (size_t i = 0; i < 2 * n; ++i) {
        const float x = i < 2 * have ? from[i] : silent;
        if (as16) as16[i] = toInt16(x);
        if (asFloat) asFloat[i] = x;
    }
    stream.head += 2 * have;
}

bool renderResampled(velmo_player* player, Machine& m, PlayerOutput& o, OutputStage& stage, int16_t* mix,
                     float* mixFloat, int16_t* const* voices, size_t frames) {
    if (!haveParts(o)) return false;
    if (stage.known && (m.ring.readIndex != stage.ringRead || m.ring.writeIndex != stage.ringWrite ||
                        m.tune.scanlineCount != stage.scanlines))
        restartAll(stage);
    const float silent = o.kind == VELMO_STAGE_CLICK_FREE ? 0.0f : toFloat(kSilentLevel);
    const int count = m.tune.header.stereo ? 8 : 4;
    bool want[VELMO_MAX_VOICES] = {};
    for (int v = 0; v < count && voices; ++v) {
        want[v] = voices[v] != nullptr;
        if (want[v]) catchUp(stage, stage.voices[v], silent);
    }
    auto short_of = [&](size_t n) {
        if (stage.mix.queued() < n) return true;
        for (int v = 0; v < count; ++v)
            if (want[v] && stage.voices[v].queued() < n) return true;
        return false;
    };
    const PartBuffers& b = *o.parts;
    // At most kDeliverFrames at a time, so that a long request does not
    // queue all of itself; the streams do not depend on the cut.
    size_t done = 0;
    while (done < frames) {
        const size_t n = std::min(frames - done, kDeliverFrames);
        while (short_of(n)) {
            // One block of the engine's frames into every stream asked for.
            if (!stagedPart(player, m, o, voices ? want : nullptr, kPartFrames)) return false;
            if (!feed(stage, stage.mix, b.mixOut, kPartFrames)) return false;
            for (int v = 0; v < count; ++v)
                if (want[v] && !feed(stage, stage.voices[v], b.voicesOut[v], kPartFrames)) return false;
        }
        deliver(stage.mix, n, mix ? mix + 2 * done : nullptr, mixFloat ? mixFloat + 2 * done : nullptr, silent);
        for (int v = 0; v < count; ++v)
            if (want[v]) deliver(stage.voices[v], n, voices[v] + 2 * done, nullptr, silent);
        done += n;
    }
    stage.ringRead = m.ring.readIndex;
    stage.ringWrite = m.ring.writeIndex;
    stage.scanlines = m.tune.scanlineCount;
    stage.known = true;
    return true;
}

// The fade of frames `first` to first + n - 1 of the output: the frame f
// frames before the end, within the last `fade` frames, has the gain
// f / fade. 16-bit samples are multiplied and cut toward zero.
struct Fade {
    int64_t end = -1, length = 0;
    bool any(int64_t first, size_t n) const { return end >= 0 && length > 0 && first + int64_t(n) > end - length; }
    double gain(int64_t f) const { return f < end - length ? 1.0 : double(end - f) / double(length); }
};

void applyFade(const Fade& fade, int64_t first, int16_t* s, size_t n) {
    for (size_t i = size_t(std::max<int64_t>(0, fade.end - fade.length - first)); i < n; ++i) {
        const double g = fade.gain(first + int64_t(i));
        s[2 * i] = static_cast<int16_t>(s[2 * i] * g);
        s[2 * i + 1] = static_cast<int16_t>(s[2 * i + 1] * g);
    }
}

void applyFade(const Fade& fade, int64_t first, float* s, size_t n) {
    for (size_t i = size_t(std::max<int64_t>(0, fade.end - fade.length - first)); i < n; ++i) {
        const double g = fade.gain(first + int64_t(i));
        s[2 * i] = static_cast<float>(s[2 * i] * g);
        s[2 * i + 1] = static_cast<float>(s[2 * i + 1] * g);
    }
}

// In the click-free stage a song that ends without a fade of its own still
// ends at 0: its last 5 ms ramp down.
constexpr int64_t kEndRampMs = 5;

Fade fadeOf(const PlayerOutput& o) {
    Fade f;
    f.end = output_EndFrame(o);
    if (f.end < 0) return f;
    f.length = output_FramesAt(o.end.fadeMs, o.rate);
    if (o.kind == VELMO_STAGE_CLICK_FREE) f.length = std::max(f.length, output_FramesAt(kEndRampMs, o.rate));
    f.length = std::min(f.length, output_FramesAt(o.end.lengthMs, o.rate));
    return f;
}

bool renderAtRate(velmo_player* player, Machine& m, PlayerOutput& o, int16_t* mix, float* mixFloat,
                  int16_t* const* voices, size_t frames) {
    if (o.rate != kEngineRate) return o.stage && renderResampled(player, m, o, *o.stage, mix, mixFloat, voices, frames);
    if (mix && o.kind == VELMO_STAGE_EXACT) return renderDirect(player, m, o, mix, voices, frames);
    return renderStaged(player, m, o, mix, mixFloat, voices, frames);
}

}  // namespace

void OutputStageDeleter::operator()(OutputStage* stage) const { delete stage; }

void output_Restarted(PlayerOutput& o) {
    if (o.stage) restartAll(*o.stage);
}

void output_SongStarted(PlayerOutput& o) {
    output_Restarted(o);
    o.end = SongEnd{};
    o.delivered = 0;
}

size_t output_Render(velmo_player* player, int16_t* mix, float* mixFloat, int16_t* const* voices, size_t frames) {
    const OutputView view = api_OutputView(player);
    if (!view.machine || (!mix && !mixFloat) || frames == 0 || !view.playable) return 0;
    Machine& m = *view.machine;
    PlayerOutput& o = *view.output;
    const int64_t end = output_EndFrame(o);
    if (end >= 0) {
        if (o.delivered >= end) return 0;
        frames = size_t(std::min<int64_t>(int64_t(frames), end - o.delivered));
    }
    // Put the mask back where something else (a machine put back to an
    // earlier state) may have changed it.
    output_ApplyVoiceMask(o, m);
    bool done;
    try {
        done = renderAtRate(player, m, o, mix, mixFloat, voices, frames);
    } catch (...) {
        // Out of memory in the resamplers' queues: the streams start afresh
        // at the next render.
        done = false;
    }
    if (!done) {
        output_Restarted(o);
        return 0;
    }
    const Fade fade = fadeOf(o);
    if (fade.any(o.delivered, frames)) {
        if (mix) applyFade(fade, o.delivered, mix, frames);
        if (mixFloat) applyFade(fade, o.delivered, mixFloat, frames);
        for (int v = 0; voices && v < VELMO_MAX_VOICES; ++v)
            if (voices[v]) applyFade(fade, o.delivered, voices[v], frames);
    }
    o.delivered += int64_t(frames);
    return frames;
}

bool output_Seek(velmo_player* player, int64_t engineFrame, int64_t delivered) {
    const OutputView view = api_OutputView(player);
    PlayerOutput& o = *view.output;
    SongTimeline& song = view.time->song;
    Machine& m = *view.machine;
    output_Restarted(o);
    if (o.kind != VELMO_STAGE_CLICK_FREE) {
        if (!timeline_Seek(song, m, engineFrame)) return false;
        o.delivered = delivered;
        return true;
    }
    // The click-free stage's state at the frame: its filters run over the
    // frames from the start of the block before the frame's own, in the
    // parts a render from the song's start cuts, with the voices when a
    // per-voice render has made their rings.
    if (!timeline_Seek(song, m, clickFree_PrimeStart(engineFrame)) || !haveParts(o)) return false;
    output_ApplyVoiceMask(o, m);
    const bool withVoices = o.rings != nullptr;
    bool want[VELMO_MAX_VOICES] = {};
    for (int v = 0; v < (m.tune.header.stereo ? 8 : 4); ++v) want[v] = withVoices;
    o.mixFilter.at = -1;
    for (ClickFreeStream& f : o.voiceFilters) f.at = -1;
    while (song.position < engineFrame) {
        const int64_t partEnd = (song.position / kRenderPartFrames + 1) * kRenderPartFrames;
        const size_t n = size_t(std::min(partEnd, engineFrame) - song.position);
        if (!stagedPart(player, m, o, withVoices ? want : nullptr, n)) return false;
    }
    output_Restarted(o);
    o.delivered = delivered;
    return true;
}

extern "C" {

velmo_status velmo_set_output_rate(velmo_player* player, int hz) {
    const OutputView view = api_OutputView(player);
    if (!view.machine || hz < VELMO_MIN_OUTPUT_RATE || hz > VELMO_MAX_OUTPUT_RATE) return VELMO_ERROR_ARGUMENT;
    PlayerOutput& o = *view.output;
    if (hz == o.rate) return VELMO_OK;
    std::unique_ptr<OutputStage, OutputStageDeleter> made;
    if (hz != kEngineRate) {
        // A stage for the new rate, made before anything changes. A build
        // without a resampler (the plug-in module's) has none to make.
        if (!resampler_Available()) return VELMO_ERROR_ARGUMENT;
        made.reset(new (std::nothrow) OutputStage);
        if (!made) return VELMO_ERROR_MEMORY;
        made->rate = hz;
        if (!(made->mix.resampler = resampler_Create(hz))) return VELMO_ERROR_MEMORY;
    }
    const int old = o.rate;
    o.stage = std::move(made);
    o.rate = hz;
    // The song goes on from the time the output had reached.
    if (view.playable && view.time->song.playing && o.delivered > 0) {
        const int64_t engineFrame = (o.delivered * kEngineRate + old / 2) / old;
        const int64_t delivered = (o.delivered * hz + old / 2) / old;
        if (!api_Guard(false, [&] { return output_Seek(player, engineFrame, delivered); })) return VELMO_ERROR_MEMORY;
    }
    return VELMO_OK;
}

int velmo_get_output_rate(const velmo_player* player) {
    const OutputView view = api_OutputView(const_cast<velmo_player*>(player));
    return view.machine ? view.output->rate : 0;
}

velmo_status velmo_set_output_stage(velmo_player* player, velmo_output_stage stage) {
    const OutputView view = api_OutputView(player);
    if (!view.machine || (stage != VELMO_STAGE_EXACT && stage != VELMO_STAGE_CLICK_FREE)) return VELMO_ERROR_ARGUMENT;
    PlayerOutput& o = *view.output;
    if (stage == o.kind) return VELMO_OK;
    o.kind = stage;
    o.mixFilter.at = -1;
    for (ClickFreeStream& f : o.voiceFilters) f.at = -1;
    // The song goes on from where the output stands, as a seek there.
    if (view.playable && view.time->song.playing && o.delivered > 0) {
        const int64_t engineFrame = (o.delivered * kEngineRate + o.rate / 2) / o.rate;
        if (!api_Guard(false, [&] { return output_Seek(player, engineFrame, o.delivered); })) return VELMO_ERROR_MEMORY;
    } else {
        output_Restarted(o);
    }
    return VELMO_OK;
}

velmo_output_stage velmo_get_output_stage(const velmo_player* player) {
    const OutputView view = api_OutputView(const_cast<velmo_player*>(player));
    return view.machine ? view.output->kind : VELMO_STAGE_EXACT;
}

}  // extern "C"
