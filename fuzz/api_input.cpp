// SPDX-License-Identifier: MIT
// The C interface as an embedder calls it, in any order. An input is
//
//   byte 0   number of calls (low 5 bits)
//   then     8 bytes per call: kind (bits 0-4 the entry, bit 7 the player
//            slot), a, a 16-bit little-endian b, a 32-bit little-endian value
//   the rest the tune's bytes, opened into slot 0 before the first call
//
// Two player slots. Call kinds (kind & 31, modulo the count below):
//
//    0 open the tune (a bit 0: velmo_create instead; bit 1: NULL status;
//      bit 2: only the first value modulo (size + 1) bytes)
//    1 load into the slot: the tune, its first value % (size + 1) bytes
//      (a bit 0), NULL data (a bit 1)
//    2 close
//    3 velmo_select_song(song)               song: a as a signed byte
//    4 velmo_play_song(song, options)        a bit 7: the default song
//    5 velmo_render          frames: b % kMaxFrames; a bit 0: NULL buffer
//    6 velmo_render_float    the same
//    7 velmo_render_voices   the same; a bits 1-7 and value: which voice
//                            buffers are given
//    8 velmo_seek(ms)        ms from value, a picks a form (see seekTarget)
//    9 velmo_tell and the other queries, compared with the model
//   10 velmo_set_voice_mask(value, or value & 0xFF when a bit 0)
//   11 velmo_set_output_rate(a table of rates, or the value)
//   12 velmo_set_output_stage(a & 1)
//   13 velmo_detect_length / velmo_detect_length_with (limits bounded)
//   14 velmo_song_length (limits bounded)
//   15 velmo_read_info_memory of the tune, its first value % (size + 1) bytes
//   16 two fresh players: a voice's buffer against a solo render of it
//   17 two fresh players: a seek against a straight render (44100 Hz)
//   18 velmo_select_song_in_place(song)      song: a as a signed byte
//
// Along the way every result is checked against what the header promises:
// statuses from the documented set, the argument checks, no render longer
// than asked, a song without an end rendering every frame asked, a song with
// one ending exactly at its length and rendering 0 from then on, velmo_tell
// after a seek and after every render at the position the output time line
// says (to the millisecond at 44100 Hz, within one at other rates), a voice's
// buffer equal to a render with only that voice on, a seek equal to the
// straight render it skips, and mono tunes equal on both channels.
//
// Bounds: a render asks for at most kMaxFrames, the calls together play at
// most kSongBudgetMs of song (renders, seeks forward, detections, the fresh
// players), as the engine driver's scanline budget does: a type B or C
// player that never returns runs 105 instructions a scanline, and one that
// keeps writing the chips plays at about real time in an optimised build
// (see docs/fuzzing.md), several times slower here. For such tunes no call
// plays more than a second of song (kCallMs), and no call starts once the
// input has run for kDeadlineMs of wall time: the one bound that does not
// replay exactly, kept well above what an ordinary input takes (a few ms).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz_inputs.h"
#include "velmo/velmo.h"

namespace {

constexpr size_t kCallBytes = 8;
constexpr uint32_t kMaxFrames = 12000;
constexpr int64_t kSongBudgetMs = 2500;
constexpr int64_t kDetectLimitMs = 1000;
constexpr int64_t kCallMs = 1000;
constexpr auto kDeadlineMs = std::chrono::milliseconds(1500);
constexpr int kFreshPairBudget = 4;

struct Call {
    uint8_t kind;
    uint8_t a;
    uint16_t b;
    uint32_t value;
};

struct Input {
    std::vector<Call> calls;
    const uint8_t* tune;
    size_t tuneSize;
};

Input parse(const uint8_t* data, size_t size) {
    Input in{};
    size_t at = size > 0 ? 1 : 0;
    const int count = size > 0 ? data[0] & 31 : 0;
    for (int i = 0; i < count && size - at >= kCallBytes; ++i, at += kCallBytes) {
        const uint8_t* p = data + at;
        in.calls.push_back({p[0], p[1], uint16_t(p[2] | p[3] << 8),
                            uint32_t(p[4]) | uint32_t(p[5]) << 8 | uint32_t(p[6]) << 16 | uint32_t(p[7]) << 24});
    }
    in.tune = data + at;
    in.tuneSize = size - at;
    return in;
}

bool documented(velmo_status s) { return s >= VELMO_OK && s <= VELMO_ERROR_NO_TUNE; }

const int kRates[8] = {44100, 48000, 8000, 192000, 22050, 96000, 7999, 192001};

// What the checks know of one slot's player: the output time line as the
// header defines it.
struct Model {
    velmo_player* player = nullptr;
    bool known = false;     // pos is exact (after a song start or a seek)
    int64_t pos = 0;        // frames delivered at the output rate since the song's start
    int64_t endFrame = -1;  // the song's end at the output rate, or -1
    int64_t endMs = -1;
    bool ended = false;     // a render came back short: 0 from now on
    int rate = 44100;
    int stage = VELMO_STAGE_EXACT;
};

int64_t framesAt(int64_t ms, int rate) { return (ms * rate + 500) / 1000; }
int64_t msAt(int64_t frames, int rate) { return (frames * 1000 + rate / 2) / rate; }

class Session {
public:
    explicit Session(const Input& in) : in_(in) {}
    ~Session() {
        for (Model& m : slots_) velmo_close(m.player);
    }

    const char* run() {
        if (const char* p = open(slots_[0], 0, 0)) return p;
        const auto start = std::chrono::steady_clock::now();
        for (const Call& c : in_.calls) {
            if (std::chrono::steady_clock::now() - start > kDeadlineMs) break;
            Model& m = slots_[c.kind >> 7];
            if (const char* p = call(m, c)) return p;
        }
        // Every input ends with the queries, so that the last call's effect
        // is checked too.
        return query(slots_[0]);
    }

private:
    const Input& in_;
    Model slots_[2];
    int64_t songMs_ = 0;  // song time played so far, against kSongBudgetMs
    int freshPairs_ = 0;

    bool spend(int64_t ms) {
        if (ms < 0) ms = 0;
        if (songMs_ + ms > kSongBudgetMs) return false;
        songMs_ += ms;
        return true;
    }

    const velmo_info* info(const Model& m) const { return velmo_get_info(m.player); }
    bool playable(const Model& m) const {
        const velmo_info* i = info(m);
        return i != nullptr && i->problem == VELMO_OK;
    }
    bool mono(const Model& m) const {
        const velmo_info* i = info(m);
        return i != nullptr && !i->stereo;
    }

    // A song start (open, load, select, play): the output stands at 0.
    void started(Model& m) {
        m.known = true;
        m.pos = 0;
        m.ended = false;
        m.endFrame = -1;
        m.endMs = -1;
    }

    size_t prefix(uint32_t value) const { return value % (in_.tuneSize + 1); }

    const char* open(Model& m, uint8_t a, uint32_t value) {
        velmo_close(m.player);
        m = Model{};
        if (a & 1) {
            m.player = velmo_create();
            if (!m.player) return nullptr;  // out of memory
            if (info(m) != nullptr) return "a created player has a tune";
            if (velmo_tell(m.player) != -1) return "a player without a tune tells a position";
            return nullptr;
        }
        const size_t size = a & 4 ? prefix(value) : in_.tuneSize;
        velmo_status status = velmo_status(-7);
        m.player = velmo_open_memory(in_.tune, size, a & 2 ? nullptr : &status);
        if (a & 2) {
            if (m.player) started(m);
            return nullptr;
        }
        if (!documented(status)) return "open gave a status outside the documented set";
        if ((m.player != nullptr) != (status == VELMO_OK)) return "open's player and status disagree";
        if (!m.player) return nullptr;
        if (!playable(m)) return "an opened player cannot play";
        if (velmo_current_song(m.player) != 0) return "an opened player is not at song 0";
        started(m);
        return nullptr;
    }

    const char* load(Model& m, uint8_t a, uint32_t value) {
        const velmo_status s = a & 2 ? velmo_load_memory(m.player, nullptr, value & 1)
                                     : velmo_load_memory(m.player, in_.tune, a & 1 ? prefix(value) : in_.tuneSize);
        if (!documented(s)) return "load gave a status outside the documented set";
        if (!m.player) return s == VELMO_ERROR_ARGUMENT ? nullptr : "a load into NULL was not refused";
        if ((a & 2) && (value & 1)) {
            if (s != VELMO_ERROR_ARGUMENT) return "a load of NULL data with a size was not refused";
            return nullptr;  // changes nothing
        }
        if (s == VELMO_OK) {
            if (!playable(m)) return "a successful load cannot play";
            started(m);
            return nullptr;
        }
        // Failed: the player holds either no tune or one that cannot start.
        if (playable(m)) return "a failed load left a playable tune";
        if (velmo_tell(m.player) != -1) return "a player without a playable tune tells a position";
        m.known = false;
        return nullptr;
    }

    const char* selectSong(Model& m, int song, bool inPlace) {
        const velmo_status s = inPlace ? velmo_select_song_in_place(m.player, song) : velmo_select_song(m.player, song);
        if (!documented(s)) return "select gave a status outside the documented set";
        if (!m.player) return s == VELMO_ERROR_ARGUMENT ? nullptr : "select on NULL was not refused";
        const velmo_info* i = info(m);
        if (s == VELMO_OK) {
            if (!playable(m) || song < 0 || song >= i->songs) return "select took a song it should refuse";
            if (velmo_current_song(m.player) != song) return "select did not make the song current";
            started(m);
        } else if (playable(m) && song >= 0 && song < i->songs) {
            return "select refused a song of the tune";
        } else if (playable(m) && s != VELMO_ERROR_NO_SONG) {
            return "select of a song outside the tune is not VELMO_ERROR_NO_SONG";
        }
        return nullptr;
    }

    // A time for the play options: the documented edges and values around them.
    static int64_t optionTime(uint8_t pick, uint32_t value, int64_t small) {
        switch (pick & 7) {
            case 0: return 0;
            case 1: return VELMO_ENDLESS;
            case 2: return 1 + int64_t(value % uint32_t(small));
            case 3: return VELMO_MAX_TIME_MS;
            case 4: return VELMO_MAX_TIME_MS + 1;
            case 5: return -2;
            case 6: return int64_t(int32_t(value));
            default: return 1 + int64_t(value % 40);
        }
    }

    // Detection settings whose limit stays within the budget; ARGUMENT cases
    // (negative, too large) run nothing.
    velmo_detect_options detectOptions(uint16_t b, uint32_t value) {
        velmo_detect_options d{};
        const int64_t limit = 1 + (value & 0xFFFF) % kDetectLimitMs;
        switch (b & 3) {
            case 0: d.limit_ms = limit; break;
            case 1: d.limit_ms = -1 - int64_t(value & 7); break;
            case 2: d.limit_ms = VELMO_MAX_TIME_MS + 1; break;
            default: d.limit_ms = limit; break;
        }
        switch ((b >> 2) & 3) {
            case 0: d.silence_ms = 0; break;
            case 1: d.silence_ms = 1 + (value >> 16) % 3000; break;
            case 2: d.silence_ms = (b & 3) == 3 ? -1 : VELMO_MAX_TIME_MS; break;
            default: d.silence_ms = VELMO_MAX_TIME_MS + 1; break;
        }
        switch ((b >> 4) & 3) {
            case 0: d.silence_level = 0; break;
            case 1: d.silence_level = 1 + (b >> 6) % 2000; break;
            case 2: d.silence_level = 65535; break;
            default: d.silence_level = (b & 0x40) ? 65536 : -1; break;
        }
        return d;
    }

    static bool validDetect(const velmo_detect_options& d) {
        return d.limit_ms >= 0 && d.limit_ms <= VELMO_MAX_TIME_MS && d.silence_ms >= 0 &&
               d.silence_ms <= VELMO_MAX_TIME_MS && d.silence_level >= 0 && d.silence_level <= 65535;
    }

    // Whether a song's library length needs a detection, and so a bounded limit.
    bool stated(const Model& m, int song) const {
        const velmo_info* i = info(m);
        return i && song >= 0 && song < i->songs && i->stated_ms[song] > 0;
    }

    const char* playSong(Model& m, const Call& c) {
        const velmo_info* i = info(m);
        int song = c.a & 0x80 ? VELMO_DEFAULT_SONG : int(int8_t(c.a << 1) >> 1);
        const int real = song == VELMO_DEFAULT_SONG && i ? i->default_song : song;
        velmo_play_options o{};
        o.length_ms = optionTime(uint8_t(c.b), c.value, 3000);
        o.fade_ms = optionTime(uint8_t(c.b >> 3), c.value >> 8, 3000);
        o.length.loops = (c.b >> 6) & 1 ? int((c.value >> 24) % 1003) : 0;
        o.length.no_fade = (c.b >> 7) & 1;
        o.length.always_detect = (c.b >> 8) & 1;
        o.length.detect = detectOptions(uint16_t(c.b >> 9), c.value);
        // The library's own length may detect: with a bounded limit only.
        const bool detects = o.length_ms == 0 && (o.length.always_detect || !stated(m, real));
        const bool validOptions = (o.length_ms == VELMO_ENDLESS || (o.length_ms >= 0 && o.length_ms <= VELMO_MAX_TIME_MS)) &&
                                  (o.fade_ms == VELMO_NO_FADE || (o.fade_ms >= 0 && o.fade_ms <= VELMO_MAX_TIME_MS)) &&
                                  o.length.loops >= 0 && o.length.loops <= 1000 && validDetect(o.length.detect);
        if (detects && validOptions && o.length.detect.limit_ms == 0) return nullptr;
        if (detects && validOptions && playable(m) && !spend(o.length.detect.limit_ms)) return nullptr;
        const bool noOptions = (c.b & 0x8000) && !detects && o.length_ms == 0 && o.fade_ms == 0;

        const velmo_status s = velmo_play_song(m.player, song, noOptions ? nullptr : &o);
        if (!documented(s)) return "play_song gave a status outside the documented set";
        if (!m.player) return s == VELMO_ERROR_ARGUMENT ? nullptr : "play_song on NULL was not refused";
        if (!playable(m)) return s == VELMO_ERROR_NO_TUNE ? nullptr : "play_song without a playable tune is not NO_TUNE";
        if (!noOptions && !validOptions) return s == VELMO_ERROR_ARGUMENT ? nullptr : "bad play options were not refused";
        const bool inRange = real >= 0 && real < i->songs;
        if (!inRange) return s == VELMO_ERROR_NO_SONG ? nullptr : "play_song of a song outside the tune is not NO_SONG";
        if (s != VELMO_OK) return s == VELMO_ERROR_MEMORY ? nullptr : "play_song refused a song of the tune";
        if (velmo_current_song(m.player) != real) return "play_song did not make the song current";
        started(m);
        velmo_song_end end;
        if (velmo_get_song_end(m.player, &end) != VELMO_OK) return "no song end after play_song";
        // A song silent from its start has a library length of 0: it has
        // ended at once.
        if (end.ended != (end.length_ms == 0)) return "a song just started has ended, or one of length 0 has not";
        if (!noOptions && o.length_ms == VELMO_ENDLESS) {
            if (end.length_ms != VELMO_ENDLESS) return "an endless song has an end";
        } else {
            if (end.length_ms < 0 || end.length_ms > VELMO_MAX_TIME_MS) return "a song end out of range";
            if (end.fade_ms < 0 || end.fade_ms > end.length_ms) return "a fade longer than its song";
            if (!noOptions && o.length_ms > 0) {
                if (end.length_ms != o.length_ms || end.source != VELMO_LENGTH_GIVEN)
                    return "play_song did not keep the given length";
                const int64_t fade = o.fade_ms > 0 ? std::min(o.fade_ms, o.length_ms) : 0;
                if (end.fade_ms != fade) return "play_song did not keep the given fade";
            }
            m.endMs = end.length_ms;
            m.endFrame = framesAt(end.length_ms, m.rate);
        }
        return nullptr;
    }

    // One render through the entry `entry` (0: 16-bit, 1: float, 2: voices).
    const char* render(Model& m, int entry, const Call& c) {
        const bool nullBuffer = c.a & 1;
        // With no buffer, any count, even one no buffer could have.
        const size_t frames = nullBuffer && (c.value & 4) ? SIZE_MAX - (c.b & 3) : c.b % kMaxFrames;
        const int voiceCount = velmo_voice_count(m.player);
        // A tune that cannot start gives 0 (the header names only "no tune").
        const int count = info(m) ? (info(m)->stereo ? 8 : 4) : 0;
        if (voiceCount != count && !(voiceCount == 0 && !playable(m))) return "a wrong voice count";
        if (playable(m) && !nullBuffer && !spend(int64_t(frames) * 1000 / m.rate + 1)) return nullptr;

        const size_t n = nullBuffer || frames == SIZE_MAX ? 0 : frames;
        constexpr int16_t kMark = 0x5A5A;
        std::vector<int16_t> mix16(entry != 1 ? 2 * n : 0, kMark);
        std::vector<float> mixF(entry == 1 ? 2 * n : 0, 1234.5f);
        std::vector<std::vector<int16_t>> voice(VELMO_MAX_VOICES);
        int16_t* voicePtrs[VELMO_MAX_VOICES] = {};
        const uint32_t wanted = (c.a >> 1) | (c.value & 1) << 7;
        for (int v = 0; v < VELMO_MAX_VOICES; ++v) {
            if (entry != 2 || !(wanted >> v & 1) || v >= voiceCount) continue;  // beyond the count: never written
            voice[v].assign(2 * n, kMark);
            voicePtrs[v] = voice[v].data();
        }
        const bool noVoiceArray = entry == 2 && (c.value & 2);
        size_t got = 0;
        switch (entry) {
            case 0: got = velmo_render(m.player, nullBuffer ? nullptr : mix16.data(), frames); break;
            case 1: got = velmo_render_float(m.player, nullBuffer ? nullptr : mixF.data(), frames); break;
            default:
                got = velmo_render_voices(m.player, nullBuffer ? nullptr : mix16.data(), noVoiceArray ? nullptr : voicePtrs,
                                          frames);
                break;
        }
        if (got > frames) return "a render returned more frames than asked";
        if (nullBuffer || frames == 0 || !playable(m)) {
            if (got != 0) return "a render with nothing to fill returned frames";
            return nullptr;
        }
        // Nothing past the frames returned is written.
        for (size_t i = 2 * got; i < 2 * n; ++i) {
            if (entry != 1 && mix16[i] != kMark) return "a render wrote past the frames it returned";
            if (entry == 1 && mixF[i] != 1234.5f) return "a float render wrote past the frames it returned";
            for (const auto& vb : voice)
                if (!vb.empty() && vb[i] != kMark) return "a voice render wrote past the frames it returned";
        }
        if (m.ended && got != 0) return "a render after the song's end returned frames";
        if (m.known) {
            const size_t want = m.endFrame < 0 ? frames : size_t(std::max<int64_t>(0, std::min<int64_t>(int64_t(frames), m.endFrame - m.pos)));
            if (got != want) return m.endFrame < 0 ? "a render of a song without an end came back short"
                                                   : "a render did not stop exactly at the song's end";
            m.pos += int64_t(got);
        } else if (m.endFrame < 0 && got != frames) {
            return "a render of a song without an end came back short";
        }
        if (got < frames) m.ended = true;
        if (mono(m)) {
            for (size_t f = 0; f < got; ++f) {
                const bool same = entry == 1 ? mixF[2 * f] == mixF[2 * f + 1] : mix16[2 * f] == mix16[2 * f + 1];
                if (!same) return "a mono tune's frame differs between left and right";
                for (const auto& vb : voice)
                    if (!vb.empty() && vb[2 * f] != vb[2 * f + 1]) return "a mono voice's frame differs between left and right";
            }
        }
        return query(m);
    }

    // A seek target: the documented edges, a time within the budget, or any
    // value, which for a song without an end is brought within the budget.
    int64_t seekTarget(const Model& m, uint8_t a, uint32_t value) const {
        switch (a & 7) {
            case 0: return -1;
            case 1: return VELMO_MAX_TIME_MS;
            case 2: return VELMO_MAX_TIME_MS + 1;
            case 3: return INT64_MIN + value;
            case 4: return m.endMs >= 0 ? m.endMs + int64_t(value % 3) - 1 : int64_t(value % 3000);
            case 5: return int64_t(value % 1000);
            default: return int64_t(value);
        }
    }

    const char* seek(Model& m, const Call& c) {
        int64_t ms = seekTarget(m, c.a, c.value);
        const bool valid = ms >= 0 && ms <= VELMO_MAX_TIME_MS;
        const int64_t before = velmo_tell(m.player);
        // A seek plays ahead from the position or from a snapshot before the
        // target; within a song's end it costs nothing past it.
        if (valid && playable(m)) {
            const bool pastEnd = m.endFrame >= 0 && framesAt(ms, m.rate) >= m.endFrame;
            if (!pastEnd) {
                const int64_t cost = ms > before ? ms - before : 1000;  // from the snapshot before
                if (cost > kCallMs || !spend(cost)) {
                    ms = before >= 0 ? before : 0;  // a seek to where the song stands costs nothing
                }
            }
        }
        const velmo_status s = velmo_seek(m.player, ms);
        if (!documented(s)) return "seek gave a status outside the documented set";
        if (!valid) {
            if (s != VELMO_ERROR_ARGUMENT) return "a seek out of range was not refused";
            if (velmo_tell(m.player) != before) return "a refused seek moved the position";
            return nullptr;
        }
        if (!m.player) return s == VELMO_ERROR_ARGUMENT ? nullptr : "a seek on NULL was not refused";
        if (!playable(m)) return s == VELMO_ERROR_NO_TUNE ? nullptr : "a seek without a playable tune is not NO_TUNE";
        if (s == VELMO_ERROR_MEMORY) {
            m.known = false;
            return nullptr;
        }
        if (s != VELMO_OK) return "a seek within range failed";
        const int64_t target = framesAt(ms, m.rate);
        m.known = true;
        if (m.endFrame >= 0 && target >= m.endFrame) {
            m.pos = m.endFrame;
            m.ended = true;
            if (velmo_song_ended(m.player) != 1) return "a seek past the end did not end the song";
        } else {
            m.pos = target;
            m.ended = false;
            const int64_t told = velmo_tell(m.player);
            if (m.rate == 44100 ? told != ms : std::llabs(told - ms) > 1)
                return "tell after a seek is not the position sought";
        }
        return query(m);
    }

    // The queries, and the model's position against velmo_tell.
    const char* query(Model& m) {
        velmo_player* p = m.player;
        const int64_t told = velmo_tell(p);
        if (!p || !playable(m)) {
            if (told != -1 && info(m) == nullptr) return "tell without a tune is not -1";
            if (!p && (velmo_get_voice_mask(p) != 0 || velmo_get_output_rate(p) != 0 || velmo_current_song(p) != -1 ||
                       velmo_song_ended(p) != 0 || velmo_voice_count(p) != 0))
                return "a query on NULL gave something";
            velmo_song_end end;
            if (velmo_get_song_end(p, &end) != (p ? VELMO_ERROR_NO_TUNE : VELMO_ERROR_ARGUMENT))
                return "get_song_end without a playable tune gave a wrong status";
            return nullptr;
        }
        if (told < 0) return "a playing song tells no position";
        if (velmo_get_output_rate(p) != m.rate) return "the output rate is not the one set";
        if (velmo_get_output_stage(p) != m.stage) return "the output stage is not the one set";
        if (m.known && told != msAt(m.pos, m.rate)) return "tell is not the frames delivered at the output rate";
        const int ended = velmo_song_ended(p);
        if (m.known && m.endFrame >= 0 && ended != (m.pos >= m.endFrame)) return "song_ended disagrees with the position";
        if (m.endFrame < 0 && ended) return "a song without an end has ended";
        if (velmo_get_song_end(p, nullptr) != VELMO_ERROR_ARGUMENT) return "get_song_end took a NULL result";
        const velmo_info* i = info(m);
        const int song = velmo_current_song(p);
        if (song < 0 || song >= i->songs) return "the current song is outside the tune";
        if (i->default_song < 0 || i->default_song >= i->songs) return "the default song is outside the tune";
        return nullptr;
    }

    const char* setRate(Model& m, const Call& c) {
        const int hz = c.a & 8 ? int(c.value) : kRates[c.a & 7];
        const int64_t before = velmo_tell(m.player);
        const velmo_status s = velmo_set_output_rate(m.player, hz);
        if (!documented(s)) return "set_output_rate gave a status outside the documented set";
        const bool valid = hz >= VELMO_MIN_OUTPUT_RATE && hz <= VELMO_MAX_OUTPUT_RATE;
        if (!m.player || !valid) return s == VELMO_ERROR_ARGUMENT ? nullptr : "a bad rate was not refused";
        if (s == VELMO_ERROR_MEMORY) return nullptr;
        if (s != VELMO_OK) return "a rate in range was refused";
        if (hz != m.rate) {
            m.rate = hz;
            changedTimeLine(m);
            const int64_t after = velmo_tell(m.player);
            if (before >= 0 && std::llabs(after - before) > 1) return "a rate change moved the position";
        }
        return query(m);
    }

    // A change of rate or stage keeps the position as a seek there would:
    // the exact frame at the new rate is not the model's to say.
    void changedTimeLine(Model& m) {
        m.known = false;
        m.ended = false;
        if (m.endMs >= 0) m.endFrame = framesAt(m.endMs, m.rate);
    }

    // Only the two stages: a C caller may pass any int, but in the C++ entry
    // a value outside the enumeration's range is undefined (the sanitizer
    // reports its load at the entry's own check; see docs/fuzzing.md).
    const char* setStage(Model& m, uint8_t a) {
        const int stage = a & 1;
        const int64_t before = velmo_tell(m.player);
        const velmo_status s = velmo_set_output_stage(m.player, velmo_output_stage(stage));
        if (!documented(s)) return "set_output_stage gave a status outside the documented set";
        if (!m.player) return s == VELMO_ERROR_ARGUMENT ? nullptr : "a stage on NULL was not refused";
        if (s == VELMO_ERROR_MEMORY) return nullptr;
        if (s != VELMO_OK) return "a stage was refused";
        if (stage != m.stage) {
            m.stage = stage;
            changedTimeLine(m);
            if (before >= 0 && velmo_tell(m.player) != before) return "a stage change moved the position";
        }
        return query(m);
    }

    const char* setMask(Model& m, const Call& c) {
        const uint32_t mask = c.a & 1 ? c.value & 0xFF : c.value;
        const uint32_t before = velmo_get_voice_mask(m.player);
        const velmo_status s = velmo_set_voice_mask(m.player, mask);
        if (!documented(s)) return "set_voice_mask gave a status outside the documented set";
        if (!m.player || mask > 0xFF) {
            if (s != VELMO_ERROR_ARGUMENT) return "a bad voice mask was not refused";
            if (velmo_get_voice_mask(m.player) != before) return "a refused voice mask changed the mask";
            return nullptr;
        }
        if (s != VELMO_OK || velmo_get_voice_mask(m.player) != mask) return "a voice mask was not taken";
        return nullptr;
    }

    const char* detect(Model& m, const Call& c) {
        const int song = int(int8_t(c.a));
        velmo_detect_options d = detectOptions(c.b, c.value);
        const bool valid = validDetect(d);
        if (valid && playable(m) && !spend(d.limit_ms)) return nullptr;
        const int64_t before = velmo_tell(m.player);
        const int current = velmo_current_song(m.player);
        velmo_detection r;
        const bool nullResult = (c.b >> 15) & 1;
        const velmo_status s = (c.b >> 14) & 1 && d.silence_ms == 0 && d.silence_level == 0
                                   ? velmo_detect_length(m.player, song, d.limit_ms, nullResult ? nullptr : &r)
                                   : velmo_detect_length_with(m.player, song, &d, nullResult ? nullptr : &r);
        if (!documented(s)) return "detect gave a status outside the documented set";
        if (!m.player || nullResult) return s == VELMO_ERROR_ARGUMENT ? nullptr : "detect without a player or result was not refused";
        if (!playable(m)) return s == VELMO_ERROR_NO_TUNE ? nullptr : "detect without a playable tune is not NO_TUNE";
        if (song < 0 || song >= info(m)->songs) return s == VELMO_ERROR_NO_SONG ? nullptr : "detect of a song outside the tune is not NO_SONG";
        if (!valid) return s == VELMO_ERROR_ARGUMENT ? nullptr : "bad detect options were not refused";
        if (s != VELMO_OK) return s == VELMO_ERROR_MEMORY ? nullptr : "detect failed";
        if (velmo_tell(m.player) != before || velmo_current_song(m.player) != current)
            return "detect moved the player's own song";
        if (r.searched_ms < 0 || r.searched_ms > d.limit_ms + 4300) return "detect searched beyond its limit";
        switch (r.kind) {
            case VELMO_DETECT_LOOP:
                if (r.loop_periods < 1 || r.loop_start_periods < 0 || r.loop_start_ms < 0 || r.loop_length_ms < 0 ||
                    r.loop_start_ms + r.loop_length_ms > r.searched_ms + 2)
                    return "a detected loop is not within what was searched";
                break;
            case VELMO_DETECT_SILENCE:
                if (r.silence_ms < 0 || r.silence_ms > r.searched_ms) return "detected silence is not within what was searched";
                break;
            case VELMO_DETECT_NONE: break;
            default: return "detect gave a kind outside the documented set";
        }
        return query(m);
    }

    const char* songLength(Model& m, const Call& c) {
        const int song = int(int8_t(c.a));
        velmo_length_options o{};
        o.loops = (c.a & 1) ? int(c.value >> 22) : 0;  // up to 1023: above 1000 is refused
        o.no_fade = (c.b >> 14) & 1;
        o.always_detect = (c.b >> 15) & 1;
        o.detect = detectOptions(c.b, c.value);
        const bool valid = validDetect(o.detect) && o.loops <= 1000;
        const bool detects = o.always_detect || !stated(m, song);
        if (valid && detects && playable(m) && !spend(o.detect.limit_ms)) return nullptr;
        velmo_length r;
        const velmo_status s = velmo_song_length(m.player, song, &o, &r);
        if (!documented(s)) return "song_length gave a status outside the documented set";
        if (!m.player) return s == VELMO_ERROR_ARGUMENT ? nullptr : "song_length on NULL was not refused";
        if (!playable(m)) return s == VELMO_ERROR_NO_TUNE ? nullptr : "song_length without a playable tune is not NO_TUNE";
        if (song < 0 || song >= info(m)->songs) return s == VELMO_ERROR_NO_SONG ? nullptr : "song_length of a song outside the tune is not NO_SONG";
        if (!valid) return s == VELMO_ERROR_ARGUMENT ? nullptr : "bad length options were not refused";
        if (s != VELMO_OK) return s == VELMO_ERROR_MEMORY ? nullptr : "song_length failed";
        if (r.length_ms < 0 || r.length_ms > VELMO_MAX_TIME_MS || r.fade_ms < 0 || r.fade_ms > r.length_ms)
            return "a song length or fade out of range";
        if (r.stated_ms != info(m)->stated_ms[song]) return "song_length's stated length is not the info's";
        if (r.source == VELMO_LENGTH_STATED && r.length_ms != std::min<int64_t>(r.stated_ms, VELMO_MAX_TIME_MS))
            return "a stated length that is not the stated one";
        if (r.source == VELMO_LENGTH_DEFAULT && r.length_ms != VELMO_DEFAULT_LENGTH_MS) return "a default length that is not 2:00";
        if (r.detected != detects) return "song_length detected when it should not, or the other way";
        return query(m);
    }

    const char* readInfo(uint32_t value) {
        velmo_status status = velmo_status(-7);
        velmo_info* i = velmo_read_info_memory(in_.tune, prefix(value), &status);
        if (!documented(status)) return "read_info gave a status outside the documented set";
        if ((i != nullptr) != (status == VELMO_OK)) return "read_info's info and status disagree";
        if (i) {
            if (i->songs < 1 || !i->stated_ms || (i->tag_count > 0 && !i->tags) || !i->info_text)
                return "an info with missing parts";
            for (size_t t = 0; t < i->text_tag_count; ++t)
                if (!i->text_tags[t].key || !i->text_tags[t].value) return "a text tag without key or value";
            if (!documented(i->problem)) return "an info's problem outside the documented set";
        }
        velmo_free_info(i);
        return nullptr;
    }

    // Two players opened afresh from the tune, the same song and output.
    struct Pair {
        velmo_player* a = nullptr;
        velmo_player* b = nullptr;
        ~Pair() {
            velmo_close(a);
            velmo_close(b);
        }
    };

    bool openPair(Pair& pair, const Call& c, int rate, int stage) {
        pair.a = velmo_open_memory(in_.tune, in_.tuneSize, nullptr);
        pair.b = velmo_open_memory(in_.tune, in_.tuneSize, nullptr);
        if (!pair.a || !pair.b) return false;
        const velmo_info* i = velmo_get_info(pair.a);
        velmo_play_options o{};
        o.length_ms = c.a & 0x40 ? 1 + int64_t(c.value % 1000) : VELMO_ENDLESS;
        o.fade_ms = c.a & 0x20 ? 1 + int64_t((c.value >> 12) % 1000) : 0;
        const int song = int((c.value >> 24) % uint32_t(i->songs));
        for (velmo_player* p : {pair.a, pair.b})
            if (velmo_set_output_rate(p, rate) != VELMO_OK || velmo_set_output_stage(p, velmo_output_stage(stage)) != VELMO_OK ||
                velmo_play_song(p, song, &o) != VELMO_OK)
                return false;
        return true;
    }

    // Per-voice renders of one player against solo renders of the voice on
    // the other, over steps of the sizes the call gives.
    const char* voiceAgainstSolo(const Call& c) {
        if (freshPairs_ >= kFreshPairBudget) return nullptr;
        ++freshPairs_;
        const int rate = kRates[(c.a >> 2) & 3];  // 44100, 48000, 8000, 192000
        const int stage = c.a & 1;
        Pair pair;
        if (!openPair(pair, c, rate, stage)) return nullptr;
        const int voices = velmo_voice_count(pair.a);
        const int v = (c.a >> 4 & 1) * 4 + int(c.b % 4);
        if (v >= voices) return nullptr;
        if (velmo_set_voice_mask(pair.b, 1u << v) != VELMO_OK) return "a solo mask was refused";
        // The per-voice player's own mask does not matter.
        if (velmo_set_voice_mask(pair.a, (c.b >> 8) & 0xFF) != VELMO_OK) return "a voice mask was refused";
        uint16_t sizes = c.b;
        for (int step = 0; step < 4; ++step, sizes = uint16_t(sizes >> 4 | sizes << 12)) {
            const size_t frames = 1 + (sizes & 15) * 97;
            if (!spend(2 * (int64_t(frames) * 1000 / rate + 1))) return nullptr;
            // Every voice's buffer (those before v left out when the call
            // says so): voice v among the others.
            std::vector<int16_t> mix(2 * frames), solo(2 * frames);
            std::vector<std::vector<int16_t>> each(size_t(voices), std::vector<int16_t>(2 * frames, 0x5A5A));
            int16_t* bufs[VELMO_MAX_VOICES] = {};
            for (int w = (c.a & 2) ? v : 0; w < voices; ++w) bufs[w] = each[size_t(w)].data();
            const std::vector<int16_t>& own = each[size_t(v)];
            const size_t got = velmo_render_voices(pair.a, mix.data(), bufs, frames);
            const size_t soloGot = velmo_render(pair.b, solo.data(), frames);
            if (got != soloGot) return "a per-voice render and a solo render gave different counts";
            if (memcmp(own.data(), solo.data(), got * 4) != 0) return "a voice's buffer is not its solo render";
        }
        return nullptr;
    }

    // A seek on one player against a straight render on the other.
    const char* seekAgainstStraight(const Call& c) {
        if (freshPairs_ >= kFreshPairBudget) return nullptr;
        ++freshPairs_;
        const int stage = c.a & 1;
        Pair pair;
        if (!openPair(pair, c, 44100, stage)) return nullptr;
        // Any time within the first half second, on the render parts' grid
        // or off it: a tune whose periods make no sound for a while holds
        // its level for the rest of the part the engine gave up on, however
        // the renders before were cut.
        const int64_t ms = int64_t(c.b % 500);
        const int64_t at = framesAt(ms, 44100);
        constexpr size_t kAfter = 2000;
        if (!spend(2 * ms + 2 * 46)) return nullptr;
        const velmo_status s = velmo_seek(pair.b, ms);
        if (s != VELMO_OK) return "a seek within range failed";
        // The straight render in one call.
        std::vector<int16_t> straight(2 * (size_t(at) + kAfter), 0x5A5A), sought(2 * kAfter, 0x5A5A);
        const size_t whole = velmo_render(pair.a, straight.data(), size_t(at) + kAfter);
        const size_t after = velmo_render(pair.b, sought.data(), kAfter);
        const size_t straightAfter = whole > size_t(at) ? whole - size_t(at) : 0;
        if (after != straightAfter) return "a render after a seek and the straight render end differently";
        if (memcmp(straight.data() + 2 * at, sought.data(), after * 4) != 0) return "the output after a seek is not the straight render's";
        return nullptr;
    }

    const char* call(Model& m, const Call& c) {
        switch ((c.kind & 31) % 19) {
            case 0: return open(m, c.a, c.value);
            case 1: return load(m, c.a, c.value);
            case 2:
                velmo_close(m.player);
                m = Model{};
                return nullptr;
            case 3: return selectSong(m, int(int8_t(c.a)), false);
            case 4: return playSong(m, c);
            case 5: return render(m, 0, c);
            case 6: return render(m, 1, c);
            case 7: return render(m, 2, c);
            case 8: return seek(m, c);
            case 9: return query(m);
            case 10: return setMask(m, c);
            case 11: return setRate(m, c);
            case 12: return setStage(m, c.a);
            case 13: return detect(m, c);
            case 14: return songLength(m, c);
            case 15: return readInfo(c.value);
            case 16: return voiceAgainstSolo(c);
            case 17: return seekAgainstStraight(c);
            default: return selectSong(m, int(int8_t(c.a)), true);
        }
    }
};

}  // namespace

const char* fuzz_ApiInput(const uint8_t* data, size_t size) {
    const Input in = parse(data, size);
    Session session(in);
    return session.run();
}
