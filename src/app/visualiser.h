// The ring animation behind the panel: an orbiting coloured ring, the kick ring, the section and
// song rings, and the three-ring pointer that stands in for the hidden mouse pointer.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;
struct BackBuffer;

struct Visuals {
    bool visuals_on = true;      // key G
    int32_t visual_rush = 0;     // key T: the next new song gets a fast sway

    float orbit_cos = 1.0f;
    float orbit_sin = 0.0f;
    float orbit_rate = 0.0f;
    float orbit_target = 0.0f;
    bool orbit_reverse = false;
    float sway_cos = 1.0f;
    float sway_sin = 0.0f;
    float sway_rate = 0.0f;
    float sway_target = 0.0f;
    float pulse_cos = 1.0f;
    float pulse_sin = 0.0f;
    float pulse_rate = 0.0f;
    float pulse_target = 0.0f;
    float hue_phase = 0.0f;
    float hue_rate = 0.0f;
    float hue_target = 0.0f;
    float zoom = 0.0f;
    int32_t ring_red = 0;
    int32_t ring_green = 0;
    int32_t ring_blue = 0;
    int32_t wave_red = 0;
    int32_t wave_green = 0;
    int32_t wave_blue = 0;
    int32_t wave_x = 0;
    int32_t wave_y = 0;
    float pointer_phase[3] = {};
};

// Blends an anti-aliased circle outline into the back buffer: a band about 1.33 pixels either
// side of the circle, weighted by a smooth rise toward the circle. Pixels outside the window are
// never touched; a radius of 0 or less draws nothing.
void draw_ring(BackBuffer& b, float x, float y, float radius, int32_t red, int32_t green,
               int32_t blue);

// One frame of the animation: glides the rates, turns the oscillators, and draws the rings.
void draw_visuals(Engine& e, BackBuffer& b);

// The pointer rings at the sampled cursor position, then their phases advance.
void draw_pointer(Engine& e, BackBuffer& b);

// New targets for the motion at a new song and at an opening section. Both read rng_state
// without advancing it and draw nothing into the image.
void retarget_visuals_song(Engine& e);
void retarget_visuals_section(Engine& e);

}  // namespace tavix
