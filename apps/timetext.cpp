// SPDX-License-Identifier: MIT
#include "timetext.h"

#include <cmath>
#include <cstdio>

// Converts times between typed text and numbers. time_Option hands its text to time_Parse, which
// splits it at the colons and has each piece read by parseNumber or parseSixty; the sum is then
// checked and rounded to ms. A piece must be used up to its last character, so signs, spaces and
// stray letters are refused. time_Format goes the other way.
static bool parseNumber(const std::string& text, bool allowFraction, double& value) {
    if (text.empty()) return false;
    double whole = 0;
    size_t i = 0;
    size_t digits = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
        whole = whole * 10 + (text[i] - '0');
        // Ends long digit strings early; the bound lies far above kMaxSeconds.
        if (whole > 1e9) return false;
    }
    if (i < text.size() && text[i] == '.' && allowFraction) {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
            whole += (text[i] - '0') * scale;
            scale /= 10;
        }
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (digits == 0 || i != text.size()) return false;
    value = whole;
    return true;
}

// Two digits below 60, then optionally a fraction: the part after a colon.
static bool parseSixty(const std::string& text, bool allowFraction, double& value) {
    // The length is tested first, so both characters exist when they are read.
    if (text.size() < 2 || text[0] < '0' || text[0] > '5' || text[1] < '0' || text[1] > '9') return false;
    if (text.size() > 2 && text[2] != '.') return false;
    return parseNumber(text, allowFraction, value);
}

bool time_Parse(const std::string& given, double& seconds) {
    std::string text = given;
    const size_t first = text.find(':');
    // The unit is taken only without colons: "1:30s" is refused by parseSixty.
    if (first == std::string::npos) {
        // Plain seconds may carry a unit, as other tools write them: "90s".
        if (!text.empty() && text.back() == 's') text.pop_back();
        return parseNumber(text, true, seconds);
    }
    const size_t second = text.find(':', first + 1);
    double hours = 0, minutes = 0, secs = 0;
    if (second == std::string::npos) {
        // Without hours, the minutes may exceed 59: "90:00" is 5400 seconds.
        if (!parseNumber(text.substr(0, first), false, minutes)) return false;
    } else {
        if (!parseNumber(text.substr(0, first), false, hours)) return false;
        const std::string middle = text.substr(first + 1, second - first - 1);
        if (middle.size() != 2 || !parseSixty(middle, false, minutes)) return false;
    }
    const size_t last = second == std::string::npos ? first : second;
    // A third colon ends up in this piece and fails: "1:02:03:04" leaves "03:04".
    if (!parseSixty(text.substr(last + 1), true, secs)) return false;
    seconds = hours * 3600 + minutes * 60 + secs;
    return true;
}

TimeValue time_Option(const std::string& option, const std::string& text, int64_t fallbackMs, bool allowZero) {
    TimeValue value;
    if (text.empty()) {
        value.ms = fallbackMs;
        return value;
    }
    double seconds = 0;
    // The ms value is set only in the last condition, so it stays 0 for the first two problems.
    // "0.0004" rounds to 0 ms and is too short unless allowZero is set.
    if (!time_Parse(text, seconds))
        value.problem = option + ": '" + text + "' is not a time (90, 90s, 1.5, m:ss or h:mm:ss)";
    else if (seconds > kMaxSeconds)
        value.problem = option + ": " + text + " is longer than 6:00:00";
    else if ((value.ms = std::llround(seconds * 1000)) <= 0 && !allowZero)
        value.problem = option + ": " + text + " is too short";
    return value;
}

std::string time_Format(double seconds) {
    if (seconds < 0) seconds = 0;
    // Rounding before splitting carries into the minutes: 59.96 gives 600 tenths and "1:00", not
    // "0:60".
    long tenths = std::lround(seconds * 10);
    long whole = tenths / 10;
    char text[48];
    if (tenths % 10 == 0)
        std::snprintf(text, sizeof text, "%ld:%02ld", whole / 60, whole % 60);
    else
        std::snprintf(text, sizeof text, "%ld:%02ld.%ld", whole / 60, whole % 60, tenths % 10);
    return text;
}
