/*
 * Draws an animation of soft-edged rings and steers it from song and section events. Each
 * draw_visuals call moves four rates slightly toward their targets, advances three oscillators and
 * a hue by them, and derives the rings' places, sizes and colours, so the motion's speed depends
 * on how often it is called. VisualsObserver picks new targets or flags a section turn as events
 * arrive, then forwards them to the next observer if there is one. The flag waits in Visuals until
 * the next draw_visuals. The pointer's rings keep separate phases and advance even when the
 * animation is off.
 */
#include "ui/visualiser.h"

#include <algorithm>
#include <cmath>

#include "engine/constants.h"
#include "engine/engine.h"
#include "ui/back_buffer.h"
#include "ui/panel.h"

namespace tavix {

namespace {

// Half-width of the ring's band, the reciprocal of its falloff 0.75.
const double kBandHalfWidth = static_cast<double>(static_cast<float>(1.0 / 0.75));

// Mixes one channel: 200 over 100 at a = 0.5 gives 150. The weight can slightly exceed 1 and the
// colour may lie outside 0..255, so the result is clamped before it is packed.
int32_t blend_channel(int32_t colour, uint32_t old, double a) {
    const double v = static_cast<double>(colour) * a + static_cast<double>(old) * (1.0 - a);
    const int32_t t = static_cast<int32_t>(v);  // truncation toward zero
    return std::clamp(t, 0, 255);
}

void blend_pixel(uint32_t& px, int32_t red, int32_t green, int32_t blue, double a) {
    if (px == 0) {
        // Over black the old colour adds nothing: colour * a + 0 * (1 - a) is colour * a. The
        // weight stays below 1.003, so channels of 0..255 need no clamp there.
        const uint32_t all = static_cast<uint32_t>(red) | static_cast<uint32_t>(green) |
                             static_cast<uint32_t>(blue);
        // One test for three channels: a value above 255 sets a higher bit in the combined word,
        // and a negative one becomes a huge unsigned number.
        if (all <= 255u) {
            px = (static_cast<uint32_t>(static_cast<int32_t>(red * a)) << 16) |
                 (static_cast<uint32_t>(static_cast<int32_t>(green * a)) << 8) |
                 static_cast<uint32_t>(static_cast<int32_t>(blue * a));
            return;
        }
        px = rgb(std::clamp(static_cast<int32_t>(red * a), 0, 255),
                 std::clamp(static_cast<int32_t>(green * a), 0, 255),
                 std::clamp(static_cast<int32_t>(blue * a), 0, 255));
        return;
    }
    const int32_t r = blend_channel(red, (px >> 16) & 0xff, a);
    const int32_t g = blend_channel(green, (px >> 8) & 0xff, a);
    const int32_t bl = blend_channel(blue, px & 0xff, a);
    px = rgb(r, g, bl);
}

// Triangle wave for v in 0..2: rises from 0 to 1 at v = 1 and falls back to 0.
double tri(double v) { return v <= 1.0 ? v : 2.0 - v; }

// keep and take add up to 1, so each call closes the fraction `take` of the gap to the target.
// With 0.001, half the gap is gone after about 693 calls.
float glide(float rate, double keep, double target, double take) {
    return static_cast<float>(keep * rate + take * target);
}

}  // namespace

// Walks the columns the ring covers and solves the circle for the rows in each, blending pixels
// less than 4/3 pixel from the circle. The centre may lie outside the window.
void draw_ring(BackBuffer& b, float x, float y, float radius, int32_t red, int32_t green,
               int32_t blue) {
    // Written as a negation so that a NaN radius is rejected along with zero and negative ones.
    if (!(radius > 0.0f)) return;
    const double h = kBandHalfWidth;
    const double rad = radius;
    const double big_r = rad + h;
    const double big_r2 = big_r * big_r;
    const double floor_x = std::floor(static_cast<double>(x));
    const double floor_y = std::floor(static_cast<double>(y));
    // The centre is split into a whole pixel and a fraction. di and dj count from the whole pixel,
    // and subtracting the fraction gives the true distance from the centre.
    const double fx0 = x - floor_x;
    const double fy0 = y - floor_y;
    // Columns i run from floor(-R) to trunc(R); only those landing inside the window are visited.
    // Working in double keeps far-away centres from overflowing an integer.
    const double i_first = std::max(std::floor(-big_r), -floor_x);
    const double i_last = std::min(std::trunc(big_r), (kWindowWidth - 1) - floor_x);
    if (i_first > i_last) return;
    const double inner = rad - h;
    for (double di = i_first; di <= i_last; di += 1.0) {
        const int px = static_cast<int>(floor_x + di);
        const double fx = di - fx0;
        const double rest = big_r2 - fx * fx;
        // Rounding outward can include a column beyond the circle, where the square root would
        // have no real value.
        if (rest <= 0.0) continue;
        const double u = std::sqrt(rest);
        // Rows j from floor(-u) to trunc(u) + 1, each once, clipped to the window.
        const double j_first = std::max(std::floor(-u), -floor_y);
        const double j_last = std::min(std::trunc(u) + 1.0, (kWindowHeight - 1) - floor_y);
        if (j_first > j_last) continue;
        // Rows well inside the inner edge of the band get no colour and are skipped.
        double skip_first = 1.0, skip_last = 0.0;
        if (inner > 0.0 && inner * inner - fx * fx > 0.0) {
            const double v = std::sqrt(inner * inner - fx * fx);
            // The margin of one row keeps rounding from dropping a pixel of the band. For radius
            // 100 around a whole pixel, the middle column has v = 98.67 and skips rows -97..97.
            skip_first = std::ceil(fy0 - v) + 1.0;
            skip_last = std::floor(fy0 + v) - 1.0;
        }
        for (double dj = j_first; dj <= j_last; dj += 1.0) {
            if (dj >= skip_first && dj <= skip_last) {
                // The loop's increment then moves on to the first row after the gap.
                dj = skip_last;
                continue;
            }
            const double fy = dj - fy0;
            const double d = std::sqrt(fx * fx + fy * fy);
            const double c = 1.0 - 0.75 * std::fabs(d - rad);
            if (c <= 0.0) continue;
            const double w = static_cast<double>(kHalfPi) * c;
            // A cubic close to sin(w), cheaper than the call for each pixel. On the circle w is
            // about 1.5708 and a about 1.0; at c = 0.5 it gives 0.714, against a sine of 0.707.
            const double a = w - 0.1472725 * w * w * w;
            const int py = static_cast<int>(floor_y + dj);
            if (b.writable(px, py)) blend_pixel(b.at(px, py), red, green, blue, a);
        }
    }
}

void draw_visuals(const Engine& e, Visuals& v, BackBuffer& b) {
    v.orbit_rate = glide(v.orbit_rate, 0.999, v.orbit_target, 0.001);
    v.sway_rate = glide(v.sway_rate, 0.9994, v.sway_target, 0.0006);
    v.pulse_rate = glide(v.pulse_rate, 0.999, v.pulse_target, 0.001);
    v.hue_rate = glide(v.hue_rate, 0.9992, v.hue_target, 0.0008);

    const double orbit_rate = v.orbit_rate;
    if (v.orbit_reverse) {
        v.orbit_cos = static_cast<float>(v.orbit_cos - v.orbit_sin * orbit_rate);
        // Uses the cosine just updated. Taking both from the old values would lengthen the pair at
        // each step and make the orbit spiral outward. The sway and pulse pairs below depend on
        // the same order.
        v.orbit_sin = static_cast<float>(v.orbit_sin + v.orbit_cos * orbit_rate);
    } else {
        v.orbit_cos = static_cast<float>(v.orbit_cos + v.orbit_sin * orbit_rate);
        v.orbit_sin = static_cast<float>(v.orbit_sin - v.orbit_cos * orbit_rate);
    }
    v.orbit_sin = std::clamp(v.orbit_sin, -1.0f, 1.0f);

    v.sway_cos = static_cast<float>(v.sway_cos - v.sway_sin * static_cast<double>(v.sway_rate));
    v.sway_sin = static_cast<float>(v.sway_sin + v.sway_cos * static_cast<double>(v.sway_rate));
    v.sway_sin = std::clamp(v.sway_sin, -1.0f, 1.0f);
    v.pulse_cos =
        static_cast<float>(v.pulse_cos - v.pulse_sin * static_cast<double>(v.pulse_rate));
    v.pulse_sin =
        static_cast<float>(v.pulse_sin + v.pulse_cos * static_cast<double>(v.pulse_rate));
    v.pulse_sin = std::clamp(v.pulse_sin, -1.0f, 1.0f);

    // With both sines held to -1..1 the exponent stays within -0.95..0.95, so the zoom runs from
    // about 0.52 to 1.93.
    v.zoom = static_cast<float>(
        std::pow(2.0, 0.8 * static_cast<double>(v.orbit_sin) + 0.15 * v.pulse_sin));

    const double zoom = v.zoom;
    const double m = 0.15 * v.pulse_cos + v.orbit_cos;
    // The two centres move around (256, 256) with opposite sway. With m and zoom at 1, orbit_sin
    // and sway_sin at 0 and sway_cos at 1, p is (426, 216) and q is (426, 296).
    const double px = 256.0 + (170.0 + 40.0 * v.sway_sin) * m * zoom;
    const double py = 256.0 - (25.0 * v.orbit_sin + 40.0 * v.sway_cos) * zoom;
    const double qx = 256.0 + (170.0 - 40.0 * v.sway_sin) * m * zoom;
    const double qy = 256.0 - (25.0 * v.orbit_sin - 40.0 * v.sway_cos) * zoom;

    v.hue_phase = static_cast<float>(static_cast<double>(v.hue_phase) + v.hue_rate);
    while (v.hue_phase >= 2.0f) v.hue_phase = static_cast<float>(v.hue_phase - 2.0);
    if (v.hue_phase < 0.0f) v.hue_phase = static_cast<float>(v.hue_phase + 2.0);
    // The other two channels run about a third of the cycle of 2 apart. Phase 0.3 gives red 26 +
    // 32 = 58, green 32 + 32 = 64 and blue 85 + 32 = 117; channels stay within 32..120.
    double h2 = v.hue_phase + 1.3333;
    double h3 = v.hue_phase + 0.6666;
    if (h2 >= 2.0) h2 -= 2.0;
    if (h3 >= 2.0) h3 -= 2.0;
    v.ring_red = static_cast<int32_t>(tri(v.hue_phase) * 88.0) + 32;
    v.ring_green = static_cast<int32_t>(tri(h2) * 88.0) + 32;
    v.ring_blue = static_cast<int32_t>(tri(h3) * 88.0) + 32;

    const RenderState& r = e.render;
    // Freezes the place and colour of this moment, so the wave spreads from where the section
    // turned while q moves on.
    if (v.section_changed) {
        v.wave_x = static_cast<int32_t>(qx);
        v.wave_y = static_cast<int32_t>(qy);
        v.wave_red = v.ring_red;
        v.wave_green = v.ring_green;
        v.wave_blue = v.ring_blue;
        v.section_changed = false;
    }

    const float fqx = static_cast<float>(qx);
    const float fqy = static_cast<float>(qy);
    draw_ring(b, fqx, fqy, static_cast<float>(25.0 * zoom * (1.0 + 0.5 * v.pulse_sin)), v.ring_red,
              v.ring_green, v.ring_blue);

    const double phase = r.section_phase;
    // Closes in on q and brightens as the phase goes from 0 to 1: at 0.5 the radius is 862.5 and
    // the colours are at half strength, with the channels swapped around.
    if (e.section.section_state == 0) {
        draw_ring(b, fqx, fqy, static_cast<float>(1725.0 * (1.0 - phase)),
                  static_cast<int32_t>(v.ring_blue * phase),
                  static_cast<int32_t>(v.ring_red * phase),
                  static_cast<int32_t>(v.ring_green * phase));
    }
    // Spreads with the square of the phase, slowly at first, and fades: at 0.4 the radius is 276
    // and 0.6 of the colour is left.
    if (phase < 0.6) {
        draw_ring(b, static_cast<float>(v.wave_x), static_cast<float>(v.wave_y),
                  static_cast<float>(1725.0 * phase * phase),
                  static_cast<int32_t>(v.wave_red * (1.0 - phase)),
                  static_cast<int32_t>(v.wave_green * (1.0 - phase)),
                  static_cast<int32_t>(v.wave_blue * (1.0 - phase)));
    }
    const double kick_env = e.kick.kick_env;
    if (kick_env > 0.001) {
        draw_ring(b, static_cast<float>(px), static_cast<float>(py),
                  static_cast<float>(75.0 * kick_env * zoom), 192, 192, 192);
    }
}

void draw_pointer(Visuals& v, const PanelState& panel, BackBuffer& b) {
    const float x = panel.mouse_x;
    const float y = panel.mouse_y;
    for (int i = 0; i < 3; ++i) {
        const double p = v.pointer_phase[i];
        // The ring grows and darkens with p. At p = 50 the main channel is 155, the others 105 and
        // the radius 25; from p = 85 on the others are 0.
        const int32_t a = static_cast<int32_t>(255.0 - 2.0 * p);
        const int32_t bb = std::max(static_cast<int32_t>(a - p), 0);
        const float radius = static_cast<float>(0.5 * p);
        if (i == 0) draw_ring(b, x, y, radius, bb, bb, a);
        if (i == 1) draw_ring(b, x, y, radius, bb, a, bb);
        if (i == 2) draw_ring(b, x, y, radius, a, bb, bb);
    }
    float* p = v.pointer_phase;
    p[0] = static_cast<float>(static_cast<double>(p[0]) + v.pointer_step);
    if (p[0] > 125.0f) p[0] = static_cast<float>(p[0] - 124.0);
    // The second and third phases are derived from the first, so their spacing cannot drift. 100
    // leads to 141.67 - 124 = 17.67 and then 59.34.
    p[1] = static_cast<float>(p[0] + 41.67);
    if (p[1] > 125.0f) p[1] = static_cast<float>(p[1] - 124.0);
    p[2] = static_cast<float>(p[1] + 41.67);
    if (p[2] > 125.0f) p[2] = static_cast<float>(p[2] - 124.0);
}

// Draws several choices from one random number through different moduli, without advancing it. For
// 1000 the hue target is 0.5 / 360; the sway divisor goes from 1010 to 19 by the rush branch, then
// to 438, so a rush does not guarantee a fast sway.
void retarget_visuals_song(Visuals& v, uint32_t rng_state) {
    const uint32_t s = rng_state;
    uint32_t n = s % 641u + 1u;
    v.hue_target = static_cast<float>(s % 961u < 420u ? 0.5 / n : -0.5 / n);
    v.orbit_reverse = !v.orbit_reverse;
    n = s % 1647u + 10u;
    if (v.visual_rush || s % 77u > 64u) n = n % 13u + 10u;
    // The request from the T key counts for one song.
    v.visual_rush = 0;
    if (n > 18u && n < 400u && s % 31u > 2u) n = 2u * n + 400u;
    v.sway_target = static_cast<float>(15.707 / n);
}

void retarget_visuals_section(Visuals& v, uint32_t rng_state) {
    const uint32_t s = rng_state;
    uint32_t n = s % 293u + 1u;
    // Mostly replaces small divisors, which give a fast orbit, with 153..297: 20 becomes 210.
    if (s % 41u > 5u && n < 50u) n = 3u * n + 150u;
    v.orbit_target = static_cast<float>(0.62831855 / n);
    v.pulse_target = static_cast<float>(0.6291 / (s % 603u + 47u));
}

void VisualsObserver::section_advanced(const Engine& e) {
    if (next_) next_->section_advanced(e);
}

void VisualsObserver::voice_event(const Engine& e, const VoiceEvent& event) {
    if (next_) next_->voice_event(e, event);
}

void VisualsObserver::step_played(const Engine& e) {
    if (next_) next_->step_played(e);
}

void VisualsObserver::song_visuals(uint32_t rng_state) {
    // Must come before the retargeting, which clears visual_rush and flips orbit_reverse.
    visuals_.song_start = {visuals_.visual_rush, visuals_.orbit_reverse ? 1 : 0};
    retarget_visuals_song(visuals_, rng_state);
    if (next_) next_->song_visuals(rng_state);
}

void VisualsObserver::section_visuals(uint32_t rng_state) {
    retarget_visuals_section(visuals_, rng_state);
    if (next_) next_->section_visuals(rng_state);
}

// Sets just a flag, because the wave's place and colour are worked out in draw_visuals.
void VisualsObserver::section_turned() {
    visuals_.section_changed = true;
    if (next_) next_->section_turned();
}

}  // namespace tavix
