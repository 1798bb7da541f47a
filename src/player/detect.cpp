// SPDX-License-Identifier: MIT
// Loop and silence detection.
//
// The song runs period by period on a machine of its own; after each period
// its samples are read straight from the ring (nothing is copied out) and
// dropped, as a render that delivered them would drop them. Per period end
// three values are kept: the frames delivered so far, a fingerprint of the
// loop state (machine/fingerprint.h) and a hash of the chip registers. A
// table maps fingerprints to the periods they were seen at.
//
// When a fingerprint comes back, the earlier state is rebuilt from the
// nearest of a few snapshots the detection keeps and compared in full; only
// an exact match counts. The state then repeats with that period count: the
// loop length. Its start is then moved back over the periods whose chip
// registers equal those one loop later: a player often finishes its own
// bookkeeping (an order pointer, a voice's leftover note) a few periods
// after the music itself has come round, and from the listener's side the
// loop starts where the sound does.
#include "player/detect.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <vector>

#include "machine/fingerprint.h"
#include "machine/snapshot.h"
#include "player/player.h"
#include "pokey/pokey_output.h"

namespace {

// Delivers the period's entries the way player_Render would: the held level
// becomes the last frame's, and the ring is empty again.
void dropPeriod(Machine& m, uint32_t entries) {
    SampleRing& ring = m.ring;
    if (entries > 0) {
        const int16_t last = machine_RingEntry(ring, ring.writeIndex - 1);
        if (ring.step == 2) {
            m.held[0] = machine_RingEntry(ring, ring.writeIndex - 2);
            m.held[1] = last;
        } else {
            m.held[0] = m.held[1] = last;
        }
    }
    ring.readIndex = ring.writeIndex;
}

// The quiet stretch at the end of what has played so far: the longest run
// of final frames in which each channel's samples stay within a band
// `level` wide. The period's frames are walked from the last one back, so a
// loud period costs a few frames, not all of them.
class QuietStretch {
public:
    explicit QuietStretch(int32_t level) : level_(level) {}

    int64_t start() const { return start_; }

    // The frames of one period: entries first .. first + frames * channels
    // of the ring, the first of them being frame `at` of the song.
    void add(const SampleRing& ring, uint32_t first, int64_t frames, int channels, int64_t at) {
        Band band;
        for (int64_t i = frames - 1; i >= 0; --i) {
            if (!band.widen(ring, first + uint32_t(i * channels), channels, level_)) {
                start_ = at + i + 1;
                band_ = band;
                seen_ = true;
                return;
            }
        }
        // The whole period is quiet on its own.
        if (!seen_ || band_.joinedFits(band, channels, level_)) {
            if (!seen_) start_ = at;
            band_.join(band, channels);
            seen_ = true;
            return;
        }
        // The stretch before does not fit this period's band as a whole; a
        // later part of it may. It lies before `first` in the ring, as far
        // back as the ring still holds it.
        const int64_t inRing = int64_t(ring.capacity / uint32_t(channels)) - frames;
        const int64_t oldest = std::max(start_, at - inRing);
        int64_t from = at;
        for (; from > oldest; --from) {
            const uint32_t entry = first - uint32_t((at - from + 1) * channels);
            if (!band.widen(ring, entry, channels, level_)) break;
        }
        start_ = from;
        band_ = band;
    }

private:
    struct Band {
        int32_t lo[2] = {INT32_MAX, INT32_MAX};
        int32_t hi[2] = {INT32_MIN, INT32_MIN};

        // Takes in one frame; false, unchanged, when it does not fit.
        bool widen(const SampleRing& ring, uint32_t entry, int channels, int32_t level) {
            int32_t l[2], h[2];
            for (int c = 0; c < channels; ++c) {
                const int32_t v = machine_RingEntry(ring, entry + uint32_t(c));
                l[c] = std::min(lo[c], v);
                h[c] = std::max(hi[c], v);
                if (h[c] - l[c] > level) return false;
            }
            for (int c = 0; c < channels; ++c) {
                lo[c] = l[c];
                hi[c] = h[c];
            }
            return true;
        }
        bool joinedFits(const Band& other, int channels, int32_t level) const {
            for (int c = 0; c < channels; ++c)
                if (std::max(hi[c], other.hi[c]) - std::min(lo[c], other.lo[c]) > level) return false;
            return true;
        }
        void join(const Band& other, int channels) {
            for (int c = 0; c < channels; ++c) {
                lo[c] = std::min(lo[c], other.lo[c]);
                hi[c] = std::max(hi[c], other.hi[c]);
            }
        }
    };

    int32_t level_;
    bool seen_ = false;
    int64_t start_ = 0;
    Band band_;
};

// Fingerprints by period, and a table from fingerprint to the periods that
// had it (open addressing; an entry is the period + 1, 0 is empty).
class PeriodTable {
public:
    std::vector<uint32_t> frames;   // frames delivered at each period end
    std::vector<uint32_t> lines;    // scanlines run by then
    std::vector<uint64_t> state;    // loop-state fingerprint
    std::vector<uint64_t> chips;    // chip-register hash

    void add(uint32_t frame, uint32_t line, uint64_t fingerprint, uint64_t registers) {
        frames.push_back(frame);
        lines.push_back(line);
        state.push_back(fingerprint);
        chips.push_back(registers);
        if (2 * frames.size() > slots_.size()) grow();  // at most half full
        else insert(uint32_t(frames.size() - 1));
    }

    // Calls visit(period) for every earlier period with the fingerprint of
    // period p, earliest first, until it returns true; returns that period
    // or -1.
    template <class F>
    int32_t findEarlier(uint32_t p, F visit) const {
        const uint64_t want = state[p];
        for (size_t i = want & mask(), step = 1; slots_[i] != 0; i = (i + step++) & mask()) {
            const uint32_t q = slots_[i] - 1;
            if (q < p && state[q] == want && visit(q)) return int32_t(q);
        }
        return -1;
    }

private:
    std::vector<uint32_t> slots_;

    size_t mask() const { return slots_.size() - 1; }
    void insert(uint32_t p) {
        size_t i = state[p] & mask();
        for (size_t step = 1; slots_[i] != 0; i = (i + step++) & mask()) {
        }
        slots_[i] = p + 1;
    }
    void grow() {
        size_t size = 1024;
        while (size < 2 * frames.size()) size *= 2;
        slots_.assign(size, 0);
        for (uint32_t p = 0; p < frames.size(); ++p) insert(p);
    }
};

// A few snapshots of the detection's own machine at period ends, for
// rebuilding an earlier state: one every `spacing` periods, the spacing
// doubled whenever there are more than kMaxKept.
class Checkpoints {
public:
    explicit Checkpoints(const Machine& start) : base_(start.memory, start.memory + sizeof start.memory) {}

    void atPeriodEnd(const Machine& m, int32_t period) {
        if (period % spacing_ != 0) return;
        kept_.emplace_back();
        kept_.back().period = period;
        machine_TakeSnapshot(m, base_.data(), kept_.back().state);
        if (kept_.size() <= kMaxKept) return;
        spacing_ *= 2;
        std::vector<Kept> thinned;
        for (Kept& k : kept_)
            if (k.period % spacing_ == 0) thinned.push_back(std::move(k));
        kept_ = std::move(thinned);
    }

    // Puts the machine into the state of the period end `period`.
    void rebuild(Machine& m, int32_t period) const {
        const Kept* from = &kept_.front();
        for (const Kept& k : kept_)
            if (k.period <= period) from = &k;
        machine_RestoreSnapshot(m, base_.data(), from->state);
        for (int32_t p = from->period; p < period; ++p) {
            player_RunFrame(m);
            m.ring.readIndex = m.ring.writeIndex;
        }
        // Dropped for want of ring storage.
        if (!m.tune.ready) throw std::bad_alloc();
    }

private:
    static constexpr size_t kMaxKept = 64;
    struct Kept {
        int32_t period;
        MachineSnapshot state;
    };
    std::vector<uint8_t> base_;
    std::vector<Kept> kept_;
    int32_t spacing_ = 16;
};

struct Detection {
    Detection(Machine& machine, const DetectSettings& s, const PeriodEndListener* l, DetectOutcome& o)
        : m(machine), settings(s), listener(l), out(o) {}

    Machine& m;
    const DetectSettings& settings;
    const PeriodEndListener* listener;
    DetectOutcome& out;
    std::unique_ptr<LoopFingerprinter> fingerprinter{new LoopFingerprinter{}};
    std::unique_ptr<Machine> replay;
    PeriodTable table;
    Checkpoints checkpoints{m};
    QuietStretch quiet{settings.silenceLevel};
    int64_t frame = 0;
    int32_t firstLine = m.tune.scanlineCount;

    void run();
    void record(int32_t period) {
        table.add(uint32_t(frame), uint32_t(m.tune.scanlineCount - firstLine), machine_LoopHash(m, *fingerprinter),
                  machine_ChipRegisterHash(m));
        checkpoints.atPeriodEnd(m, period);
    }
    bool sameAsEarlier(int32_t earlier);
    void loopFound(int32_t first, int32_t again);
    void silenceFrom(int64_t start) {
        out.kind = DetectKind::kSilence;
        out.silenceFrame = start;
    }
};

bool Detection::sameAsEarlier(int32_t earlier) {
    if (!replay) {
        replay.reset(new (std::nothrow) Machine());  // zeroed, as in length.cpp
        if (!replay) throw std::bad_alloc();
        machine_HearEveryVoice(*replay);
    }
    checkpoints.rebuild(*replay, earlier);
    return machine_SameLoopState(*replay, m);
}

void Detection::loopFound(int32_t first, int32_t again) {
    const int32_t length = again - first;
    int32_t start = first;
    while (start >= 1 && table.chips[size_t(start)] == table.chips[size_t(start + length)]) --start;
    const int64_t startFrame = table.frames[size_t(start)];
    const int64_t passFrames = int64_t(table.frames[size_t(start + length)]) - startFrame;
    // A loop that is quiet all through, with every voice giving a fixed
    // level, stays quiet in every later pass too.
    if (passFrames == 0 || (quiet.start() <= int64_t(table.frames[size_t(first)]) && machine_ChipsHoldStill(m))) {
        silenceFrom(quiet.start());
        return;
    }
    out.kind = DetectKind::kLoop;
    out.loopStartFrame = startFrame;
    out.loopFrames = passFrames;
    out.loopLines = int64_t(table.lines[size_t(start + length)]) - table.lines[size_t(start)];
    out.loopStartPeriod = start;
    out.loopPeriods = length;
}

void Detection::run() {
    const int channels = m.ring.step == 2 ? 2 : 1;
    record(0);
    int emptyPeriods = 0;
    for (int32_t period = 1; period <= kDetectMaxPeriods && frame < settings.limitFrames; ++period) {
        const uint32_t first = m.ring.writeIndex;
        player_RunFrame(m);
        const uint32_t entries = machine_RingUnread(m.ring);
        if (entries == 0) {
            // A render gives up on a song that makes no sound this long and
            // holds the last level from then on.
            if (++emptyPeriods == kEmptyPeriodLimit) {
                silenceFrom(quiet.start());
                return;
            }
        } else {
            emptyPeriods = 0;
            const int64_t frames = entries / uint32_t(channels);
            quiet.add(m.ring, first, frames, channels, frame);
            frame += frames;
        }
        dropPeriod(m, entries);
        if (listener) listener->periodEnd(listener->context, m, frame);
        record(period);
        if (frame - quiet.start() >= settings.silenceFrames) {
            silenceFrom(quiet.start());
            return;
        }
        const int32_t earlier =
            table.findEarlier(uint32_t(period), [&](uint32_t q) { return sameAsEarlier(int32_t(q)); });
        if (earlier >= 0) {
            loopFound(earlier, period);
            return;
        }
    }
}

}  // namespace

int64_t player_FramesOfLines(int64_t lines) {
    const int64_t step = kPokeyOutputSample;
    return (lines * 114 * kPokeyMachineCycle + step / 2) / step;
}

bool player_DetectLength(Machine& m, const DetectSettings& settings, const PeriodEndListener* listener,
                         DetectOutcome& outcome) {
    outcome = DetectOutcome{DetectKind::kNone, 0, 0, 0, 0, 0, 0, 0};
    // The ring holds as much of what has played as its indices reach: the
    // quiet stretch looks back through it.
    if (!machine_ReserveRing(m, kSampleRingMask)) return false;
    // Only allocations can throw here: the tables, snapshots and machines.
    try {
        Detection d{m, settings, listener, outcome};
        d.run();
        outcome.searchedFrames = d.frame;
        return true;
    } catch (...) {
        outcome = DetectOutcome{DetectKind::kNone, 0, 0, 0, 0, 0, 0, 0};
        return false;
    }
}
