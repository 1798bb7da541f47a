// SPDX-License-Identifier: MIT
#include "timetext.h"

#include <cmath>
#include <cstdio>

static bool parseNumber(const std::string& text, bool allowFraction, double& value) {
    if (text.empty()) return false;
    double whole = 0;
    size_t i = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        whole = whole * 10 + (text[i] - '0');
        if (whole > 1e9) return false;
    }
    if (i < text.size() && text[i] == '.' && allowFraction) {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            whole += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    if (digits == 0 || i != text.size()) return false;
    value = whole;
    return true;
}

bool time_Parse(const std::string& text, double& seconds) {
    size_t colon = text.find(':');
    if (colon == std::string::npos) return parseNumber(text, true, seconds);
    double minutes = 0, secs = 0;
    if (!parseNumber(text.substr(0, colon), false, minutes)) return false;
    std::string rest = text.substr(colon + 1);
    // Seconds after a colon are written with two digits: 1:05, not 1:5.
    if (rest.size() < 2 || rest[0] < '0' || rest[0] > '9' || rest[1] < '0' || rest[1] > '9') return false;
    if (!parseNumber(rest, true, secs) || secs >= 60) return false;
    seconds = minutes * 60 + secs;
    return true;
}

std::string time_Format(double seconds) {
    if (seconds < 0) seconds = 0;
    long tenths = std::lround(seconds * 10);
    long whole = tenths / 10;
    char text[48];
    if (tenths % 10 == 0)
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld.%ld", whole / 60, whole % 60, tenths % 10);
    return text;
}
