// SPDX-License-Identifier: MIT
#include "audio_device.h"

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "session.h"

namespace {

// Standard error pointed at /dev/null while SDL opens the audio drivers: the
// sound libraries under it print lines of their own on failure (ALSA prints
// several when there is no card), and the tool's one line says it all.
class QuietStderr {
public:
    // Flushes first, so that text already buffered still reaches the real standard error.
    QuietStderr() {
        std::fflush(stderr);
        saved_ = dup(STDERR_FILENO);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        // Redirects only when the old descriptor was saved; otherwise the destructor would have
        // nothing to restore it from.
        if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
        if (null >= 0) close(null);
    }
    ~QuietStderr() {
        std::fflush(stderr);
        if (saved_ >= 0) {
            dup2(saved_, STDERR_FILENO);
            close(saved_);
        }
    }
    // A copy would restore and close the same saved descriptor a second time.
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved_;
};

void reportNoDevice() {
    report_Error("audio", std::string("no sound device to play on (") + SDL_GetError() +
                              "); 'velmo render' writes the songs to files instead");
}

// SDL's audio, started quietly; false after reporting why not.
bool startAudio() {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    int started;
    {
        // The inner block ends before reportNoDevice runs, so standard error is back in place when
        // the one line is printed.
        QuietStderr quiet;
        started = SDL_Init(SDL_INIT_AUDIO);
    }
    if (started == 0) return true;
    reportNoDevice();
    return false;
}

}  // namespace

SDL_AudioDeviceID audio_OpenDevice(int rate, const std::string& name) {
    if (!startAudio()) return 0;
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    SDL_AudioDeviceID device;
    {
        QuietStderr quiet;
        // The last 0 allows no changes to the format: SDL converts if the hardware differs, which
        // is why `have` is not looked at.
        device = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
    }
    if (device == 0) {
        if (name.empty())
            reportNoDevice();
        else
            report_Error("audio", "cannot open the sound device '" + name + "': " + SDL_GetError() +
                                      " (see --list-devices)");
        // Comes after the report, which still needs SDL_GetError. On success SDL stays
        // initialised, and shutting it down is left to the caller.
        SDL_Quit();
    }
    return device;
}

int audio_ListDevices() {
    if (!startAudio()) return 1;
    int count;
    {
        QuietStderr quiet;
        count = SDL_GetNumAudioDevices(0);
    }
    // A negative count means SDL cannot tell, and is handled like zero; the loop below then does
    // nothing.
    if (count <= 0) {
        std::printf("(the %s driver names no devices: play uses its default one)\n",
                    SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "audio");
    }
    for (int i = 0; i < count; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name) std::printf("%s\n", name);
    }
    SDL_Quit();
    return 0;
}

// Strips trailing spaces, then one unit, then the spaces before that unit, so "+3 dB" leaves "+3".
// A bare number counts as dB: "-6" gives 10^(-6/20), about 0.501, while "50%" gives 0.5. `gain` is
// written only on success.
std::string audio_ParseVolume(const std::string& given, double& gain) {
    std::string text = given;
    while (!text.empty() && text.back() == ' ') text.pop_back();
    const bool percent = !text.empty() && text.back() == '%';
    if (percent) {
        text.pop_back();
    } else if (text.size() >= 2 && (text.compare(text.size() - 2, 2, "dB") == 0 || text.compare(text.size() - 2, 2, "db") == 0)) {
        text.resize(text.size() - 2);
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    char* end = nullptr;
    const double value = text.empty() ? NAN : std::strtod(text.c_str(), &end);
    const std::string bad = "--volume: '" + given + "' is not a gain in dB (-60 to 20, e.g. -6dB) or percent (0% to 1000%)";
    // The empty test comes first because `end` is still null then. Any characters left after the
    // number, an infinity or a NaN are refused too.
    if (text.empty() || *end != 0 || !std::isfinite(value)) return bad;
    if (percent) {
        if (value < 0 || value > 1000 || (value > 0 && value < 0.1)) return bad;
        gain = value / 100;
    } else {
        if (value < -60 || value > 20) return bad;
        gain = std::pow(10.0, value / 20);
    }
    return {};
}

void audio_Scale(int16_t* samples, size_t count, double gain) {
    if (gain == 1) return;
    for (size_t i = 0; i < count; ++i) {
        // At a gain of 2 a sample of 20000 becomes 40000 and is clipped to 32767; a plain cast
        // would wrap to a negative value.
        const long v = std::lround(samples[i] * gain);
        samples[i] = static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
}
