// SPDX-License-Identifier: MIT
// velmo._velmo: the library's C interface as a Python extension.
//
// One _Player holds one velmo_player. Every call on it releases the GIL and
// then takes the player's own lock, so that renders in different threads run
// in parallel while one player is never used by two threads at once (the
// library's rule). The lock is taken after the GIL is given up and released
// before the GIL is taken back, so a thread waiting for the lock never holds
// the GIL.
//
// Everything here is thin: lengths, fades and tags are the library's. The
// Python side (velmo/__init__.py) wraps the plain values returned here in
// small objects.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <velmo/velmo.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace py = pybind11;

namespace {

// velmo._error.Error, looked up once when the module loads; kept for the
// life of the process.
PyObject *error_type = nullptr;

// Calls the Python Error class with the status text and number, makes the result the pending
// exception and throws the C++ exception that pybind11 hands back to Python. All of this touches
// Python objects, so the caller must hold the GIL; that is why statuses are carried out of the
// GIL-free blocks before they are raised.
[[noreturn]] void raise_status(velmo_status status) {
    py::object error = py::reinterpret_borrow<py::object>(error_type)(velmo_status_text(status), int(status));
    PyErr_SetObject(error_type, error.ptr());
    throw py::error_already_set();
}

// Wrapped around the value that with() returns, so it runs after the lock is released and the GIL
// is held again.
void check(velmo_status status) {
    if (status != VELMO_OK) raise_status(status);
}

const char *source_name(velmo_length_source source) {
    switch (source) {
    case VELMO_LENGTH_STATED: return "stated";
    case VELMO_LENGTH_LOOP: return "loop";
    case VELMO_LENGTH_SILENCE: return "silence";
    case VELMO_LENGTH_DEFAULT: return "default";
    case VELMO_LENGTH_GIVEN: return "given";
    }
    // Reached only by a value outside the cases above, so the Python side still gets a string.
    return "unknown";
}

const char *detect_name(velmo_detect_kind kind) {
    switch (kind) {
    case VELMO_DETECT_NONE: return "none";
    case VELMO_DETECT_LOOP: return "loop";
    case VELMO_DETECT_SILENCE: return "silence";
    }
    return "unknown";
}

// Milliseconds as seconds; the library's "none" values (-1) as None.
py::object seconds_or_none(int64_t ms) {
    // Every negative value becomes None, while 0 is a real time and gives 0.0; 1500 gives 1.5.
    if (ms < 0) return py::none();
    return py::float_(double(ms) / 1000.0);
}

py::object int_or_none(int64_t value) {
    // Zero is kept as a number, so a field that holds 0 can be told from one that has no value.
    if (value < 0) return py::none();
    return py::int_(value);
}

py::object text_or_none(const char *text) {
    // Null becomes None, but an empty string stays an empty str. The conversion to str decodes
    // UTF-8 and raises if the bytes are not valid.
    if (!text) return py::none();
    return py::str(text);
}

// The info record as plain Python values. The decoded tags (title, author,
// date, text_tags) are UTF-8 from the library; the header's own lines are
// given as the file's bytes.
py::dict info_dict(const velmo_info &info) {
    // Everything is copied into Python objects, so the dict stays usable after the record is freed
    // or replaced. Needs the GIL, and the record must stay valid for the whole call.
    py::dict d;
    d["type"] = std::string(1, info.type);
    d["title"] = text_or_none(info.title);
    d["author"] = text_or_none(info.author);
    d["date"] = text_or_none(info.date);
    py::dict tags;
    // A dict keeps one value per key, so a later tag with the same key replaces the earlier one.
    // The header list below keeps repeats and their order.
    for (size_t i = 0; i < info.text_tag_count; ++i)
        tags[py::str(info.text_tags[i].key)] = py::str(info.text_tags[i].value);
    d["tags"] = tags;
    py::list header;
    for (size_t i = 0; i < info.tag_count; ++i)
        header.append(py::make_tuple(py::bytes(info.tags[i].key), py::bytes(info.tags[i].value)));
    d["header"] = header;
    d["songs"] = int(info.songs);
    d["songs_stated"] = bool(info.songs_stated);
    d["default_song"] = int(info.default_song);
    d["defsong"] = int_or_none(info.defsong);
    d["stereo"] = bool(info.stereo);
    py::list stated;
    // The list has one entry per song even when there is no table of stated times: three songs
    // without a table give [None, None, None].
    for (int32_t s = 0; s < info.songs; ++s) stated.append(info.stated_ms ? seconds_or_none(info.stated_ms[s]) : py::none());
    d["stated_lengths"] = stated;
    d["time"] = int_or_none(info.time_seconds);
    d["player_address"] = int_or_none(info.player_address);
    d["music_address"] = int_or_none(info.music_address);
    d["init_address"] = int_or_none(info.init_address);
    d["fastplay"] = int_or_none(info.fastplay);
    d["info_text"] = py::bytes(info.info_text ? info.info_text : "");
    d["problem"] = info.problem == VELMO_OK ? py::object(py::none()) : py::object(py::str(velmo_status_text(info.problem)));
    return d;
}

py::dict length_dict(const velmo_length &length) {
    py::dict d;
    d["length"] = double(length.length_ms) / 1000.0;
    d["fade"] = double(length.fade_ms) / 1000.0;
    d["source"] = source_name(length.source);
    d["stated"] = seconds_or_none(length.stated_ms);
    // The detection record is read only when the flag is set. Inside it the loop and silence times
    // are filled in according to the kind found, and the others are None, so a time that does not
    // belong to the result is not reported as one.
    if (length.detected) {
        const velmo_detection &det = length.detection;
        py::dict detection;
        detection["kind"] = detect_name(det.kind);
        detection["loop_start"] = det.kind == VELMO_DETECT_LOOP ? seconds_or_none(det.loop_start_ms) : py::none();
        detection["loop_length"] = det.kind == VELMO_DETECT_LOOP ? seconds_or_none(det.loop_length_ms) : py::none();
        detection["silence"] = det.kind == VELMO_DETECT_SILENCE ? seconds_or_none(det.silence_ms) : py::none();
        detection["searched"] = double(det.searched_ms) / 1000.0;
        d["detection"] = detection;
    } else {
        d["detection"] = py::none();
    }
    return d;
}

// A path (str or os.PathLike) or bytes-like data.
struct TuneSource {
    // Exactly one of path and data is meaningful, as is_path tells. Both are C++ copies, so the
    // library can read them with the GIL released, whatever other threads do to the caller's
    // object in the meantime.
    std::string path;
    std::string data;
    bool is_path = false;
};

TuneSource tune_source(const py::object &source) {
    TuneSource s;
    if (py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__")) {
        // fsencode accepts both str and path objects and returns bytes in the file system's
        // encoding, so names that are not valid UTF-8 survive. The cast then takes those bytes
        // unchanged.
        py::object fs = py::module_::import("os").attr("fsencode")(source);
        s.path = fs.cast<std::string>();
        s.is_path = true;
    } else if (PyObject_CheckBuffer(source.ptr())) {
        py::buffer_info buf = py::reinterpret_borrow<py::buffer>(source).request();
        if (buf.ndim > 1 && buf.strides.back() != buf.itemsize)
            throw py::type_error("tune data must be contiguous bytes");
        s.data.assign(static_cast<const char *>(buf.ptr), size_t(buf.size * buf.itemsize));
    } else {
        throw py::type_error("a tune is a path (str or os.PathLike) or bytes");
    }
    return s;
}

py::dict read_info(const py::object &source) {
    TuneSource s = tune_source(source);
    velmo_status status = VELMO_OK;
    velmo_info *info = nullptr;
    {
        // From here to the end of the block only the copies in `s` and plain C values are used; no
        // Python object may be touched. The status is checked after the block, with the GIL back.
        py::gil_scoped_release release;
        info = s.is_path ? velmo_read_info_file(s.path.c_str(), &status)
                         : velmo_read_info_memory(s.data.data(), s.data.size(), &status);
    }
    if (!info) raise_status(status);
    // Frees the record on every way out, including when a conversion in info_dict raises.
    std::unique_ptr<velmo_info, void (*)(velmo_info *)> owned(info, velmo_free_info);
    return info_dict(*info);
}

// Methods reach the library through with(), which returns a plain value and drops the lock before
// any Python object is made, or through hold(), which keeps the lock while the caller makes them.
// A new method should use with() unless it has to read library-owned memory while building its
// result.
class Player {
private:
    // The lock with the GIL released while waiting for it; a closed player
    // is a ValueError, as for a closed file.
    std::unique_lock<std::mutex> hold() {
        // Created unlocked, so that the wait happens inside the block below. Taking the mutex with
        // the GIL held could deadlock against a hold() caller that has the mutex and is waiting
        // for the GIL.
        std::unique_lock<std::mutex> lock(mutex_, std::defer_lock);
        {
            py::gil_scoped_release release;
            lock.lock();
        }
        // Checked under the lock, since another thread may have closed the player during the wait.
        // The throw unlocks the mutex on its way out.
        if (!player_) throw py::value_error("the player is closed");
        return lock;
    }

    // Runs f(player) without the GIL and with the player's lock.
    template <typename F>
    auto with(F f, bool need_open = true) {
        using Result = decltype(f(player_));
        // Carries the result out of the GIL-free block; left empty, it means the player was
        // closed, and the exception is raised only once the GIL is back. An optional cannot hold
        // void, so every f must return a value.
        std::optional<Result> result;
        {
            py::gil_scoped_release release;
            std::lock_guard<std::mutex> lock(mutex_);
            // f gets the member itself, not a copy, so close() can set it to null through a
            // reference. It runs without the GIL and must not use Python objects.
            if (player_ || !need_open) result.emplace(f(player_));
        }
        if (!result) throw py::value_error("the player is closed");
        return *result;
    }

    // Null means closed. Apart from the constructor and destructor, it is changed only by close(),
    // under the mutex.
    velmo_player *player_ = nullptr;
    std::mutex mutex_;

public:
    // Takes no lock, since no other thread can have the object before construction ends.
    Player(const py::object &source, bool exact) {
        TuneSource s = tune_source(source);
        velmo_status status = VELMO_OK;
        {
            py::gil_scoped_release release;
            player_ = s.is_path ? velmo_open_file(s.path.c_str(), &status)
                                : velmo_open_memory(s.data.data(), s.data.size(), &status);
            // Overwrites the status of a successful open, so the check further down covers both
            // steps.
            if (player_ && !exact) status = velmo_set_output_stage(player_, VELMO_STAGE_CLICK_FREE);
        }
        if (!player_) raise_status(status);
        if (status != VELMO_OK) {
            // The destructor does not run for an object whose constructor throws, so the player
            // has to be closed here.
            velmo_close(player_);
            player_ = nullptr;
            raise_status(status);
        }
    }
    ~Player() { velmo_close(player_); }
    Player(const Player &) = delete;
    Player &operator=(const Player &) = delete;

    // Waits for a call in progress, such as a long render, to finish. Passing false lets a second
    // close() run with the null pointer instead of raising ValueError.
    void close() {
        with([](velmo_player *&p) {
            velmo_close(p);
            p = nullptr;
            return 0;
        }, false);
    }
    bool closed() const { return player_ == nullptr; }

    // Uses hold() and not with(), because building the dict needs the GIL and the record's memory
    // at the same time.
    py::dict info() {
        // The record stays valid until the next load or the close, neither of
        // which can happen while the lock is held; it is turned into Python
        // values with the GIL held again, so copy what is needed under the lock.
        std::unique_lock<std::mutex> lock = hold();
        const velmo_info *info = velmo_get_info(player_);
        if (!info) raise_status(VELMO_ERROR_NO_TUNE);
        return info_dict(*info);
    }

    int songs() {
        return with([](velmo_player *p) {
            const velmo_info *info = velmo_get_info(p);
            return info ? int(info->songs) : 0;
        });
    }
    int current_song() { return with([](velmo_player *p) { return velmo_current_song(p); }); }

    void select_song(int song) { check(with([song](velmo_player *p) { return velmo_select_song(p, song); })); }

    void play_song(py::object song) {
        int n = VELMO_DEFAULT_SONG;
        // None selects the default-song constant. A number given by the caller is tested for being
        // negative first, so it cannot be passed on as a special value.
        if (!song.is_none()) {
            n = song.cast<int>();
            if (n < 0) raise_status(VELMO_ERROR_NO_SONG);
        }
        check(with([n](velmo_player *p) { return velmo_play_song(p, n, nullptr); }));
    }

    py::object end() {
        velmo_song_end end{};
        // The library fills the local record through the reference, and with() returns only when
        // that is done, so the rest reads it without the lock.
        check(with([&end](velmo_player *p) { return velmo_get_song_end(p, &end); }));
        py::dict d;
        // An endless song has neither a length nor a source, so both become None. Otherwise 90500
        // ms gives 90.5.
        d["length"] = end.length_ms == VELMO_ENDLESS ? py::object(py::none()) : py::object(py::float_(double(end.length_ms) / 1000.0));
        d["fade"] = double(end.fade_ms) / 1000.0;
        d["source"] = end.length_ms == VELMO_ENDLESS ? py::object(py::none()) : py::object(py::str(source_name(end.source)));
        d["ended"] = bool(end.ended);
        return d;
    }
    bool ended() { return with([](velmo_player *p) { return velmo_song_ended(p) != 0; }); }

    // Shared by both sample formats; `render` is any callable taking player, buffer and frame
    // count and returning the frames written.
    template <typename Sample, typename Render>
    py::array_t<Sample> render_with(py::ssize_t frames, Render render) {
        if (frames < 0) raise_status(VELMO_ERROR_ARGUMENT);
        py::array_t<Sample> out({frames, py::ssize_t(2)});
        // The raw pointer is fetched while the GIL is held, so the render can write straight into
        // the array without it. `out` keeps the memory alive meanwhile.
        Sample *buffer = out.mutable_data();
        // A request for 0 frames returns an empty array of shape (0, 2) without going through
        // with(), and so without looking at the player.
        size_t done = frames == 0 ? 0 : with([&](velmo_player *p) { return render(p, buffer, size_t(frames)); });
        if (done == size_t(frames)) return out;
        // Fewer frames at the song's end: a copy of the rows written.
        py::array_t<Sample> rest({py::ssize_t(done), py::ssize_t(2)});
        // Counts samples, two to a frame: if 400 of 1000 frames were written, 800 samples are
        // copied into a (400, 2) array.
        std::copy(buffer, buffer + 2 * done, rest.mutable_data());
        return rest;
    }
    py::array_t<int16_t> render(py::ssize_t frames) { return render_with<int16_t>(frames, velmo_render); }
    py::array_t<float> render_float(py::ssize_t frames) { return render_with<float>(frames, velmo_render_float); }

    void seek(double seconds) {
        // Must come before the range test: NaN compares false with everything, so it would pass
        // that test and reach the cast to an integer, which is undefined for it.
        if (!std::isfinite(seconds)) raise_status(VELMO_ERROR_ARGUMENT);
        double ms = std::round(seconds * 1000.0);
        // Tests the rounded value, so -0.0004 s becomes a zero and seeks to the start, while
        // -0.001 s is refused.
        if (ms < 0 || ms > double(VELMO_MAX_TIME_MS)) raise_status(VELMO_ERROR_ARGUMENT);
        check(with([ms](velmo_player *p) { return velmo_seek(p, int64_t(ms)); }));
    }
    double tell() {
        int64_t ms = with([](velmo_player *p) { return velmo_tell(p); });
        if (ms < 0) raise_status(VELMO_ERROR_NO_TUNE);
        return double(ms) / 1000.0;
    }

    py::dict length(py::object song) {
        int n = song.is_none() ? -1 : song.cast<int>();
        if (!song.is_none() && n < 0) raise_status(VELMO_ERROR_NO_SONG);
        velmo_length length{};
        check(with([&](velmo_player *p) {
            // The current song is looked up under the same lock as the length query, so another
            // thread cannot select a different song between the two.
            int which = n < 0 ? velmo_current_song(p) : n;
            return which < 0 ? VELMO_ERROR_NO_TUNE : velmo_song_length(p, which, nullptr, &length);
        }));
        return length_dict(length);
    }

    int voices() { return with([](velmo_player *p) { return velmo_voice_count(p); }); }
    uint32_t voice_mask() { return with([](velmo_player *p) { return velmo_get_voice_mask(p); }); }
    void set_voice_mask(int64_t mask) {
        // The parameter is wider than the mask so that an out-of-range number arrives intact and
        // is refused instead of being cut to 32 bits: -1 and 4294967296 fail, 4294967295 passes.
        if (mask < 0 || mask > int64_t(UINT32_MAX)) raise_status(VELMO_ERROR_ARGUMENT);
        check(with([mask](velmo_player *p) { return velmo_set_voice_mask(p, uint32_t(mask)); }));
    }

    int rate() { return with([](velmo_player *p) { return velmo_get_output_rate(p); }); }
    void set_rate(int hz) { check(with([hz](velmo_player *p) { return velmo_set_output_rate(p, hz); })); }

    bool exact() { return with([](velmo_player *p) { return velmo_get_output_stage(p) == VELMO_STAGE_EXACT; }); }
    void set_exact(bool exact) {
        check(with([exact](velmo_player *p) {
            return velmo_set_output_stage(p, exact ? VELMO_STAGE_EXACT : VELMO_STAGE_CLICK_FREE);
        }));
    }

};

} // namespace

PYBIND11_MODULE(_velmo, m) {
    m.doc() = "The Velmo library's C interface (use the package velmo)";
    // release() gives up ownership without dropping the reference, so the class outlives this
    // function. This has to succeed before anything can call raise_status; if the import fails,
    // loading the module fails with it.
    error_type = py::object(py::module_::import("velmo._error").attr("Error")).release().ptr();

    m.def("version", &velmo_version, "The linked library's version, as MAJOR * 10000 + MINOR * 100 + PATCH.");
    m.def("status_text", [](int status) { return std::string(velmo_status_text(velmo_status(status))); });
    m.def("read_info", &read_info, py::arg("source"));
    m.attr("MAX_VOICES") = VELMO_MAX_VOICES;
    m.attr("ALL_VOICES") = VELMO_ALL_VOICES;
    m.attr("ERROR_ARGUMENT") = int(VELMO_ERROR_ARGUMENT);

    // pybind11 calls these methods with the GIL held, and they release it themselves. A call guard
    // releasing it here would break them, as they convert arguments and build results as Python
    // objects. With `exact` left out, the constructor selects the click-free stage.
    py::class_<Player>(m, "_Player")
        .def(py::init<const py::object &, bool>(), py::arg("source"), py::arg("exact") = false)
        .def("close", &Player::close)
        .def_property_readonly("closed", &Player::closed)
        .def("_info", &Player::info)
        .def_property_readonly("songs", &Player::songs)
        .def_property_readonly("song", &Player::current_song)
        .def("select_song", &Player::select_song, py::arg("song"))
        .def("play_song", &Player::play_song, py::arg("song") = py::none())
        .def("_end", &Player::end)
        .def_property_readonly("ended", &Player::ended)
        .def("render", &Player::render, py::arg("frames"))
        .def("render_float", &Player::render_float, py::arg("frames"))
        .def("seek", &Player::seek, py::arg("seconds"))
        .def("tell", &Player::tell)
        .def("_length", &Player::length, py::arg("song") = py::none())
        .def_property_readonly("voices", &Player::voices)
        .def_property("voice_mask", &Player::voice_mask, &Player::set_voice_mask)
        .def_property("rate", &Player::rate, &Player::set_rate)
        .def_property("exact", &Player::exact, &Player::set_exact);
}
