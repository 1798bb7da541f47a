// The output stage of the C interface: 16-bit or float samples at the output
// rate. At 44100 Hz the engine's frames pass straight through; at any other
// rate every stream (the mix, and each voice asked for) goes through a
// resampler of its own, all of them fed the same blocks of engine frames so
// that a voice's stream is resampled exactly as a solo render's mix is.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "api/player_output.h"
#include "api/resample/resampler.h"

namespace {

// Render requests are cut as the plug-in cuts a host's block: parts of 735
// frames and a last part of the rest.
constexpr size_t kPartFrames = 735;
constexpr size_t kDeliverFrames = 8192;

inline float toFloat(int16_t s) { return static_cast<float>(s) * (1.0f / 32768.0f); }

inline int16_t toInt16(float x) {
    const float scaled = std::nearbyint(x * 32768.0f);
    if (scaled <= -32768.0f) return -32768;
    if (scaled >= 32767.0f) return 32767;
    return static_cast<int16_t>(scaled);
}

// 44100 Hz: the engine's frames, with the voices when asked for, in the
// plug-in's parts.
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

}  // namespace

namespace {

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
    // The engine's frames of one block, as 16-bit samples and as floats, and
    // room for what the resampler makes of them.
    int16_t block[2 * kPartFrames];
    int16_t voiceBlock[VELMO_MAX_VOICES][2 * kPartFrames];
    float in[2 * kPartFrames];
    std::vector<float> out;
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

// Feeds n engine frames to the stream's resampler and queues what comes out.
bool feed(OutputStage& stage, Stream& stream, const int16_t* frames, size_t n) {
    if (!stream.resampler && !(stream.resampler = resampler_Create(stage.rate))) return false;
    for (size_t i = 0; i < 2 * n; ++i) stage.in[i] = toFloat(frames[i]);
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
        if (!resampler_Process(stream.resampler, stage.in + 2 * taken, n - taken, used, stage.out.data(), room, made))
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
// first input, which the mix reaches after those frames.
void catchUp(OutputStage& stage, Stream& voice) {
    if (voice.fed == stage.mix.fed) return;
    voice.clear();
    const double held = stage.mix.resampler ? resampler_Delay(stage.mix.resampler) : 0.0;
    const size_t silent = stage.mix.queued() + static_cast<size_t>(std::lround(held));
    voice.queue.assign(2 * silent, toFloat(kSilentLevel));
    voice.fed = stage.mix.fed;
}

// Delivers n frames of a stream, as int16 or float (the caller has made sure
// that it has them; should it not, the rest is the silent level).
void deliver(Stream& stream, size_t n, int16_t* as16, float* asFloat) {
    const size_t have = std::min(stream.queued(), n);
    const float* from = stream.queue.data() + stream.head;
    for (size_t i = 0; i < 2 * n; ++i) {
        const float x = i < 2 * have ? from[i] : toFloat(kSilentLevel);
        if (as16) as16[i] = toInt16(x);
        if (asFloat) asFloat[i] = x;
    }
    stream.head += 2 * have;
}

bool renderResampled(velmo_player* player, Machine& m, PlayerOutput& o, OutputStage& stage, int16_t* mix,
                     float* mixFloat, int16_t* const* voices, size_t frames) {
    if (stage.known && (m.ring.readIndex != stage.ringRead || m.ring.writeIndex != stage.ringWrite ||
                        m.tune.scanlineCount != stage.scanlines))
        restartAll(stage);
    const int count = m.tune.header.stereo ? 8 : 4;
    bool want[VELMO_MAX_VOICES] = {};
    int16_t* blocks[VELMO_MAX_VOICES] = {};
    for (int v = 0; v < count && voices; ++v) {
        want[v] = voices[v] != nullptr;
        if (want[v]) {
            catchUp(stage, stage.voices[v]);
            blocks[v] = stage.voiceBlock[v];
        }
    }
    auto short_of = [&](size_t n) {
        if (stage.mix.queued() < n) return true;
        for (int v = 0; v < count; ++v)
            if (want[v] && stage.voices[v].queued() < n) return true;
        return false;
    };
    // At most kDeliverFrames at a time, so that a long request does not
    // queue all of itself; the streams do not depend on the cut.
    size_t done = 0;
    while (done < frames) {
        const size_t n = std::min(frames - done, kDeliverFrames);
        while (short_of(n)) {
            // One block of the engine's frames into every stream asked for.
            if (voices) {
                if (!voices_RenderPart(player, m, o, stage.block, blocks, kPartFrames)) return false;
            } else {
                api_RenderEngine(player, stage.block, kPartFrames);
            }
            if (!feed(stage, stage.mix, stage.block, kPartFrames)) return false;
            for (int v = 0; v < count; ++v)
                if (want[v] && !feed(stage, stage.voices[v], blocks[v], kPartFrames)) return false;
        }
        deliver(stage.mix, n, mix ? mix + 2 * done : nullptr, mixFloat ? mixFloat + 2 * done : nullptr);
        for (int v = 0; v < count; ++v)
            if (want[v]) deliver(stage.voices[v], n, voices[v] + 2 * done, nullptr);
        done += n;
    }
    stage.ringRead = m.ring.readIndex;
    stage.ringWrite = m.ring.writeIndex;
    stage.scanlines = m.tune.scanlineCount;
    stage.known = true;
    return true;
}

}  // namespace

void OutputStageDeleter::operator()(OutputStage* stage) const { delete stage; }

void output_Restarted(PlayerOutput& o) {
    if (o.stage) restartAll(*o.stage);
}

size_t output_Render(velmo_player* player, int16_t* mix, float* mixFloat, int16_t* const* voices, size_t frames) {
    const OutputView view = api_OutputView(player);
    if (!view.machine || (!mix && !mixFloat) || frames == 0 || !view.playable) return 0;
    Machine& m = *view.machine;
    PlayerOutput& o = *view.output;
    // Put the mask back where something else (a machine put back to an
    // earlier state) may have changed it.
    output_ApplyVoiceMask(o, m);
    if (o.rate != kEngineRate) {
        if (!o.stage) return 0;
        return renderResampled(player, m, o, *o.stage, mix, mixFloat, voices, frames) ? frames : 0;
    }
    if (mix) return renderDirect(player, m, o, mix, voices, frames) ? frames : 0;
    // Float at 44100 Hz: the 16-bit frames, a part at a time.
    int16_t part[2 * kPartFrames];
    size_t done = 0;
    while (done < frames) {
        const size_t n = std::min(frames - done, kPartFrames);
        api_RenderEngine(player, part, n);
        for (size_t i = 0; i < 2 * n; ++i) mixFloat[2 * done + i] = toFloat(part[i]);
        done += n;
    }
    return frames;
}

extern "C" {

velmo_status velmo_set_output_rate(velmo_player* player, int hz) {
    const OutputView view = api_OutputView(player);
    if (!view.machine || hz < VELMO_MIN_OUTPUT_RATE || hz > VELMO_MAX_OUTPUT_RATE) return VELMO_ERROR_ARGUMENT;
    PlayerOutput& o = *view.output;
    if (hz == o.rate) return VELMO_OK;
    if (hz != kEngineRate) {
        // A stage for the new rate, made before anything changes. A build
        // without a resampler (the plug-in module's) has none to make.
        OutputStage* stage = new (std::nothrow) OutputStage;
        if (!stage) return VELMO_ERROR_MEMORY;
        stage->rate = hz;
        if (!(stage->mix.resampler = resampler_Create(hz))) {
            delete stage;
            return VELMO_ERROR_ARGUMENT;
        }
        o.stage.reset(stage);
    } else {
        o.stage.reset();
    }
    o.rate = hz;
    return VELMO_OK;
}

int velmo_get_output_rate(const velmo_player* player) {
    const OutputView view = api_OutputView(const_cast<velmo_player*>(player));
    return view.machine ? view.output->rate : 0;
}

}  // extern "C"
