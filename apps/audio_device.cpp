// SPDX-License-Identifier: MIT
#include "audio_device.h"

#include <string>

#include "session.h"

SDL_AudioDeviceID audio_OpenDevice(int rate) {
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_AUDIO) != 0) {
        report_Error("audio", SDL_GetError());
        return 0;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = rate;
    want.format = AUDIO_S16LSB;
    want.channels = 2;
    want.samples = 1024;
    const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device == 0) {
        report_Error("audio", std::string("cannot open the sound device: ") + SDL_GetError());
        SDL_Quit();
    }
    return device;
}
