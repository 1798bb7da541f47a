// SPDX-License-Identifier: MIT
#include "roll_picture.h"

#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cmath>

#include "timetext.h"

namespace {

// One hue per voice: the first chip's four, then the second chip's.
constexpr uint32_t kHues[kRollMaxVoices] = {0x5fd3a0, 0xf2b84b, 0x6aa8ff, 0xff6b8b,
                                            0x9be15d, 0xc792ea, 0x4dd0e1, 0xff9e57};
// Colours are 0xRRGGBB. kBackground is painted behind everything and also mixed into the voice
// colours by roll_VoiceColour, so changing it shifts those too.
constexpr uint32_t kBackground = 0x0b0f15, kGrid = 0x1f2633, kText = 0x8a94a6, kTitle = 0xe8ecf2;
// The levels in greys: no blend of them with the background is a voice's colour.
constexpr uint32_t kLeft = 0xc8c8c8, kRight = 0x8c8c8c;

// Shifts bind tighter than &, so each channel is moved down first and then masked. For kGrid red
// is 0x1f, or 31 / 255, about 0.12.
void setColour(cairo_t* g, uint32_t rgb, double alpha = 1) {
    cairo_set_source_rgba(g, (rgb >> 16 & 0xFF) / 255.0, (rgb >> 8 & 0xFF) / 255.0, (rgb & 0xFF) / 255.0, alpha);
}

// Pixel positions with y growing downwards: the roll on top, then the noise lane, then the level
// strip, with the time labels below.
struct Layout {
    double left, right, rollTop, rollBottom, laneTop, laneRow, levelTop, levelBottom, font;
    double width() const { return right - left; }
};

// Works upwards from the bottom edge, and the roll gets the height that remains. For 1600 by 600
// and 4 voices the font is 16, left 58 and right 1592. The level strip runs from 506 to 578, the
// lane starts at 460 with rows of 10, and the roll ends at 454. The minimum sizes keep small
// pictures readable.
Layout layoutFor(int width, int height, int voices) {
    Layout l{};
    l.font = std::max(10.0, std::round(height * 0.026));
    const double labels = l.font + 6;
    const double gap = 6;
    l.left = std::round(l.font * 3.6);
    l.right = width - 8;
    l.levelBottom = height - labels;
    l.levelTop = l.levelBottom - std::max(16.0, std::round(height * 0.12));
    l.laneRow = std::max(3.0, std::round(height * 0.016));
    l.laneTop = l.levelTop - gap - voices * l.laneRow;
    l.rollTop = 8;
    l.rollBottom = l.laneTop - gap;
    return l;
}

// x of the start of row `i`, on a pixel's edge: runs side by side leave no seam.
double rowX(const Layout& l, size_t i, size_t rows) {
    // `i` may equal `rows`, which gives the right edge, so a run's exclusive end can be passed in.
    // `rows` must not be 0; forEachRun makes no calls for an empty picture.
    return std::round(l.left + l.width() * static_cast<double>(i) / rows);
}

// A run's rectangle from row `from` to row `to`, at least a pixel wide.
void runRectangle(cairo_t* g, const Layout& l, size_t from, size_t to, size_t rows, double top, double height) {
    // With several rows to a pixel column both ends can round to the same x. The forced pixel
    // keeps such a short run visible, though it may cover the start of the next one.
    const double x0 = rowX(l, from, rows), x1 = std::max(rowX(l, to, rows), x0 + 1);
    cairo_rectangle(g, x0, std::round(top), x1 - x0, std::max(1.0, std::round(height)));
    cairo_fill(g);
}

// Pitch is placed by its logarithm, so each octave is equally high. From 110 to 1760 Hz is four
// octaves, which puts 220 Hz a quarter of the way up. It needs low above 0 and high above low, as
// roll_PitchRange provides.
struct Scale {
    double low, high, top, bottom;
    double y(double hz) const { return bottom - std::log2(hz / low) / std::log2(high / low) * (bottom - top); }
};

// y is the baseline, not the top of the text. Colour and font size come from the context, so
// callers set them first.
void drawText(cairo_t* g, double x, double y, const std::string& text) {
    cairo_move_to(g, x, y);
    cairo_show_text(g, text.c_str());
}

void drawPitchScale(cairo_t* g, const Layout& l, const Scale& s, const std::vector<RollMark>& marks) {
    cairo_set_line_width(g, 1);
    for (const RollMark& m : marks) {
        if (m.hz < s.low || m.hz > s.high) continue;
        // The half pixel centres the line on one pixel row; on a whole coordinate it would be
        // smeared over two.
        const double y = std::round(s.y(m.hz)) + 0.5;
        setColour(g, kGrid);
        cairo_move_to(g, l.left, y);
        cairo_line_to(g, l.right, y);
        cairo_stroke(g);
        setColour(g, kText);
        drawText(g, 4, y + l.font * 0.35, m.label);
    }
}

// Seconds between time marks: the first step that leaves room for a label.
double timeStep(double seconds, double width, double font) {
    static const double steps[] = {1, 2, 5, 10, 15, 30, 60, 120, 300, 600, 1200, 1800, 3600};
    // For 180 seconds across 1534 pixels in a 16 pixel font, a label needs 96 pixels: a step of 10
    // gives 85, so 15 with 128 is taken. `seconds` must be above 0, which drawTimeScale checks
    // first.
    for (double step : steps)
        if (width * step / seconds >= font * 6) return step;
    return 3600;
}

void drawTimeScale(cairo_t* g, const Layout& l, double seconds, int height) {
    if (seconds <= 0) return;
    const double step = timeStep(seconds, l.width(), l.font);
    cairo_set_line_width(g, 1);
    // The steps are whole seconds, so adding them up in a double gathers no rounding error.
    for (double t = 0; t <= seconds; t += step) {
        const double x = std::round(l.left + l.width() * t / seconds) + 0.5;
        setColour(g, kGrid);
        cairo_move_to(g, x, l.rollTop);
        cairo_line_to(g, x, l.levelBottom);
        cairo_stroke(g);
        // A label that would run off the right edge is left out.
        const std::string label = time_Format(t);
        cairo_text_extents_t e;
        cairo_text_extents(g, label.c_str(), &e);
        // l.right + 8 is the picture's edge, as layoutFor leaves a margin of 8. The grid line is
        // already drawn, so only the label is skipped.
        if (x + 2 + e.x_advance > l.right + 8) continue;
        setColour(g, kText);
        drawText(g, x + 2, height - 4, label);
    }
}

// Consecutive rows in which a voice sounds the same: one rectangle each.
template <typename Draw>
void forEachRun(const RollPicture& p, int voice, Draw draw) {
    // Passes half-open ranges: row i is in the run, row j starts the next. A change of volume ends
    // a run as well, because the colour depends on it. Silent runs are stepped over without a
    // call.
    const size_t n = p.rows.size();
    for (size_t i = 0; i < n;) {
        const RollVoice& v = p.rows[i].voices[voice];
        size_t j = i + 1;
        while (j < n) {
            const RollVoice& w = p.rows[j].voices[voice];
            if (w.sound != v.sound || w.volume != v.volume || w.hz != v.hz) break;
            ++j;
        }
        if (v.sound != RollSound::Silent && v.volume > 0) draw(v, i, j);
        i = j;
    }
}

void drawTones(cairo_t* g, const RollPicture& p, const Layout& l, const Scale& s) {
    // A bar is nine tenths of a semitone high, so neighbouring notes stay apart. Four octaves over
    // 446 pixels give 9.3 a semitone and a bar of 8.4; the clamp keeps wide ranges visible and
    // narrow ones slim.
    const double semitone = (s.bottom - s.top) / (12 * std::log2(s.high / s.low));
    const double thick = std::clamp(semitone * 0.9, 2.0, 10.0);
    const size_t rows = p.rows.size();
    for (int voice = 0; voice < p.voices; ++voice)
        forEachRun(p, voice, [&](const RollVoice& v, size_t from, size_t to) {
            // The scale was made to span the audible tones, so this mainly stops a tone at 0 Hz,
            // which the logarithm cannot place.
            if (v.sound != RollSound::Tone || v.hz < s.low || v.hz > s.high) return;
            setColour(g, roll_VoiceColour(voice, v.volume));
            runRectangle(g, l, from, to, rows, s.y(v.hz) - thick / 2, thick);
        });
}

// The noise lane: one row per voice, noise filled, volume-only half high.
void drawNoiseLane(cairo_t* g, const RollPicture& p, const Layout& l) {
    const size_t rows = p.rows.size();
    setColour(g, kGrid, 0.5);
    cairo_rectangle(g, l.left, l.laneTop, l.width(), p.voices * l.laneRow);
    cairo_fill(g);
    setColour(g, kText);
    drawText(g, 4, l.laneTop + std::min(p.voices * l.laneRow, l.font), "noise");
    for (int voice = 0; voice < p.voices; ++voice)
        forEachRun(p, voice, [&](const RollVoice& v, size_t from, size_t to) {
            if (v.sound != RollSound::Noise && v.sound != RollSound::VolumeOnly) return;
            setColour(g, roll_VoiceColour(voice, v.volume));
            const double top = l.laneTop + voice * l.laneRow;
            // One pixel of each row stays free as a gap. In a row of 10, noise is 9 high and
            // volume-only 4; the offset below moves the lower bar down by 5, so both stand on the
            // same bottom line.
            const double h = v.sound == RollSound::Noise ? l.laneRow - 1 : std::floor((l.laneRow - 1) / 2);
            runRectangle(g, l, from, to, rows, top + (l.laneRow - 1 - h), h);
        });
}

// The left level up from the strip's middle, the right one down, each pixel
// column the highest level of its rows.
void drawLevels(cairo_t* g, const RollPicture& p, const Layout& l) {
    const double mid = std::round((l.levelTop + l.levelBottom) / 2), half = (l.levelBottom - l.levelTop) / 2;
    const size_t rows = p.rows.size();
    const int columns = static_cast<int>(l.width());
    for (int side = 0; side < 2; ++side) {
        setColour(g, side ? kRight : kLeft, 0.85);
        for (int c = 0; c < columns && rows > 0; ++c) {
            // Maps a column to its rows. With more rows than columns, the ranges join without
            // gaps, so no peak is missed. With fewer, from + 1 makes neighbouring columns share a
            // row: 767 rows over 1534 columns give each row two columns.
            size_t from = static_cast<size_t>(static_cast<double>(c) * rows / columns);
            size_t to = std::max(from + 1, static_cast<size_t>(static_cast<double>(c + 1) * rows / columns));
            float level = 0;
            for (size_t i = from; i < to && i < rows; ++i) level = std::max(level, side ? p.rows[i].right : p.rows[i].left);
            const double h = std::min(1.0f, level) * half;
            if (h <= 0) continue;
            cairo_rectangle(g, l.left + c, side ? mid : mid - h, 1, h);
        }
        // The loop only gathers rectangles into one path; this paints a whole side at once and
        // empties the path for the next.
        cairo_fill(g);
    }
    setColour(g, kText);
    drawText(g, 4, mid - 2, "L");
    drawText(g, 4, mid + l.font, "R");
}

void drawCorner(cairo_t* g, const Layout& l, const std::string& corner) {
    if (corner.empty()) return;
    // The larger size must be set before measuring, or the box would be too narrow for the text.
    // It is put back at the end for whatever is drawn later.
    cairo_set_font_size(g, l.font * 1.15);
    cairo_text_extents_t e;
    cairo_text_extents(g, corner.c_str(), &e);
    const double pad = l.font * 0.4;
    setColour(g, kBackground, 0.8);
    cairo_rectangle(g, l.left + 4, l.rollTop + 4, e.x_advance + 2 * pad, l.font * 1.15 + 2 * pad);
    cairo_fill(g);
    setColour(g, kTitle);
    drawText(g, l.left + 4 + pad, l.rollTop + 4 + pad + l.font * 0.95, corner);
    cairo_set_font_size(g, l.font);
}

// Later calls paint over earlier ones: the background first, the grid under the notes, the title
// box on top. The font is set before drawTimeScale measures its labels, and the pitch range is
// found before anything uses the scale.
void drawAll(cairo_t* g, const RollPicture& p, int width, int height) {
    const Layout l = layoutFor(width, height, p.voices);
    setColour(g, kBackground);
    cairo_paint(g);
    cairo_select_font_face(g, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(g, l.font);
    Scale s{};
    roll_PitchRange(p, s.low, s.high);
    s.top = l.rollTop;
    s.bottom = l.rollBottom;
    drawPitchScale(g, l, s, p.marks);
    drawTimeScale(g, l, p.rowSeconds * static_cast<double>(p.rows.size()), height);
    drawTones(g, p, l, s);
    drawNoiseLane(g, p, l);
    drawLevels(g, p, l);
    drawCorner(g, l, p.corner);
}

// Cairo may deliver the picture in many pieces, so each is appended. The closure is the caller's
// string, which must stay alive until the surface is finished.
cairo_status_t toString(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

}  // namespace

// Mixes the colour in advance instead of drawing with alpha, so grid lines do not shine through a
// note. At volume 8 the share of the hue is 1/3 + 2/3 * 7/14 = 2/3; voice 0's red then goes from
// 11 towards 95 and ends at 67. A volume of 0 is treated as 1.
uint32_t roll_VoiceColour(int voice, int volume) {
    const uint32_t hue = kHues[voice % kRollMaxVoices];
    // From a third of the hue at volume 1 to the full hue at 15, over the background.
    const double k = 1.0 / 3 + (2.0 / 3) * (std::clamp(volume, 1, 15) - 1) / 14.0;
    uint32_t rgb = 0;
    for (int shift = 16; shift >= 0; shift -= 8) {
        const double bg = kBackground >> shift & 0xFF, fg = hue >> shift & 0xFF;
        rgb |= static_cast<uint32_t>(std::lround(bg + (fg - bg) * k)) << shift;
    }
    return rgb;
}

void roll_PitchRange(const RollPicture& picture, double& low, double& high) {
    low = 0;
    high = 0;
    for (const RollRow& row : picture.rows)
        for (int v = 0; v < picture.voices; ++v) {
            const RollVoice& voice = row.voices[v];
            // Uses 0 in `low` as the sign that no tone was found yet, so a frequency of 0 must not
            // get through. Written as !(hz > 0), the test drops NaN too.
            if (voice.sound != RollSound::Tone || voice.volume == 0 || !(voice.hz > 0)) continue;
            low = low == 0 ? voice.hz : std::min(low, voice.hz);
            high = std::max(high, voice.hz);
        }
    if (low == 0) {
        low = 110;
        high = 1760;
    }
    // Two semitones of margin, and at least two octaves around the middle.
    low /= std::exp2(2.0 / 12);
    high *= std::exp2(2.0 / 12);
    if (high < low * 4) {
        // The geometric mean is the middle on a logarithmic scale. A lone 440 Hz tone has margins
        // of about 392 and 494, less than two octaves, so the range becomes 220 to 880.
        const double middle = std::sqrt(low * high);
        low = middle / 2;
        high = middle * 2;
    }
}

std::string roll_Draw(const RollPicture& picture, int width, int height, RollFormat format, std::string& bytes) {
    bytes.clear();
    // If creation fails, cairo returns a surface in an error state instead of null, and later
    // calls on it do nothing harmful. That is why the status is read only after drawing.
    cairo_surface_t* surface =
        format == RollFormat::Png
            ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height)
            : cairo_svg_surface_create_for_stream(toString, &bytes, width, height);
    if (format == RollFormat::Svg) cairo_svg_surface_set_document_unit(surface, CAIRO_SVG_UNIT_PX);
    cairo_t* g = cairo_create(surface);
    drawAll(g, picture, width, height);
    // The drawing status has to be taken before the context is destroyed.
    cairo_status_t status = cairo_status(g);
    cairo_destroy(g);
    if (status == CAIRO_STATUS_SUCCESS && format == RollFormat::Png)
        status = cairo_surface_write_to_png_stream(surface, toString, &bytes);
    // The SVG may still write its last bytes here through toString, so the surface's status is
    // read after this call, and `bytes` is complete only then.
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    // The font caches cairo and fontconfig keep for the process go with the
    // picture: a picture is drawn once, and leak checkers see a clean exit.
    cairo_debug_reset_static_data();
    // Follows cairo's reset, so that cairo has let go of its font data before fontconfig shuts
    // down. Both need the context and surface destroyed first.
    FcFini();
    // After a failure `bytes` may hold part of a picture, so callers must go by the returned text.
    if (status != CAIRO_STATUS_SUCCESS) return std::string("cannot draw the picture: ") + cairo_status_to_string(status);
    return {};
}
