// SPDX-License-Identifier: MIT
#include "play_keys.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>

// Turns key presses on a terminal into changes to a PlayControl, and builds the help and level
// texts. RawTerminal switches the terminal when constructed and restores it when destroyed; in
// between, readKey polls it without waiting. The key goes to playKeys_Handle, which only edits the
// control's fields, leaving flags, a request and a running seek total for the caller to act on.
RawTerminal::RawTerminal() {
    // On any failure active_ stays false, so readKey gives kKeyNone and the destructor leaves the
    // terminal alone.
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0) return;
    struct termios raw = saved_;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    active_ = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
}

RawTerminal::~RawTerminal() {
    if (active_) tcsetattr(STDIN_FILENO, TCSANOW, &saved_);
}

static int readByte() {
    struct pollfd p {STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0 || !(p.revents & POLLIN)) return kKeyNone;
    // Unsigned, so that byte 0xFF reads as 255 and not as -1, which is kKeyNone.
    unsigned char c;
    return read(STDIN_FILENO, &c, 1) == 1 ? static_cast<int>(c) : static_cast<int>(kKeyNone);
}

int RawTerminal::readKey() {
    if (!active_) return kKeyNone;
    const int c = readByte();
    if (c != 0x1B) return c;
    // ESC [ A..D: the arrow keys; a lone ESC is a key of its own.
    const int bracket = readByte();
    // Terminals in application cursor mode send O in place of the bracket.
    if (bracket != '[' && bracket != 'O') return 0x1B;
    switch (readByte()) {
        case 'A': return kKeyUp;
        case 'B': return kKeyDown;
        case 'C': return kKeyRight;
        case 'D': return kKeyLeft;
        default: return kKeyNone;
    }
}

namespace {

void toggleVoice(PlayControl& c, int voice) {
    const uint32_t bit = 1u << voice;
    if (c.soloMode) {
        // The voice alone; the same voice again brings every voice back.
        const uint32_t all = (1u << c.voiceCount) - 1;
        // With four voices all is 15: key 3 makes the mask 4, and key 3 again makes it 15.
        c.mask = c.mask == bit ? all : bit;
    } else {
        c.mask ^= bit;
    }
    c.maskChanged = true;
}

void toggleSolo(PlayControl& c) {
    c.soloMode = !c.soloMode;
    // Leaving solo mode hears every voice again.
    if (!c.soloMode) {
        c.mask = (1u << c.voiceCount) - 1;
        c.maskChanged = true;
    }
}

void togglePause(PlayControl& c) {
    c.paused = !c.paused;
    c.pauseChanged = true;
}

struct Binding {
    int key;
    const char* help;  // null: named with the binding before it
    void (*handle)(PlayControl&);
};

const Binding kBindings[] = {
    {'s', "s solo", toggleSolo},
    {' ', "space pause", togglePause},
    {'n', "n next", [](PlayControl& c) { c.request = PlayControl::Request::Next; }},
    {'p', "p previous", [](PlayControl& c) { c.request = PlayControl::Request::Previous; }},
    {'q', "q quit", [](PlayControl& c) { c.request = PlayControl::Request::Quit; }},
    {kKeyLeft, "left/right 5 s back/on", [](PlayControl& c) { c.seekSeconds -= kSeekStepSeconds; }},
    {kKeyRight, nullptr, [](PlayControl& c) { c.seekSeconds += kSeekStepSeconds; }},
};

}  // namespace

bool playKeys_Handle(PlayControl& control, int key) {
    if (key >= '1' && key <= '8') {
        const int voice = key - '1';
        // With four voices key 5 gives voice 4 and is refused, which keeps toggleVoice to bits of
        // voices that exist.
        if (voice >= control.voiceCount) return false;
        toggleVoice(control, voice);
        return true;
    }
    for (const Binding& b : kBindings) {
        if (b.key != key) continue;
        b.handle(control);
        return true;
    }
    return false;
}

std::string playKeys_Help() {
    std::string help = "keys: 1-8 voice";
    for (const Binding& b : kBindings)
        if (b.help) help += std::string(", ") + b.help;
    return help;
}

std::string meter_Text(const double* levels, int count, uint32_t mask) {
    static const char kSteps[] = " .:-=+*#";
    std::string out;
    for (int v = 0; v < count; ++v) {
        if (v) out += ' ';
        out += static_cast<char>('1' + v);
        if (!(mask & (1u << v))) {
            out += 'x';
            continue;
        }
        double level = levels[v] < 0 ? 0 : levels[v] > 1 ? 1 : levels[v];
        // Rounds to one of eight steps: 0.5 gives 4.0, the =, and 1 gives 7.5, cut to 7, the #.
        // The clamp above keeps the index inside the table.
        out += kSteps[static_cast<int>(level * 7 + 0.5)];
    }
    return out;
}

// The samples of the two sides alternate in frames, so side must be 0 or 1. An empty block returns
// 0, because low and top still hold their starting values.
double meter_Level(const int16_t* frames, size_t count, int side) {
    // The swing between the block's lowest and highest sample: the same in
    // either output stage, and 0 for a voice that is silent or holds a level.
    int low = 32767, top = -32768;
    for (size_t i = 0; i < count; ++i) {
        low = std::min<int>(low, frames[2 * i + side]);
        top = std::max<int>(top, frames[2 * i + side]);
    }
    return count ? (top - low) / 49151.0 : 0.0;
}
