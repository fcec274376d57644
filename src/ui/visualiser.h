// The ring animation behind the panel: an orbiting coloured ring, the kick ring, the section and
// song rings, and the three-ring pointer that stands in for the hidden mouse pointer.
#pragma once
#include <cstdint>

#include "arrange/song_record.h"
#include "engine/constants.h"
#include "engine/observer.h"

namespace tavix {

struct Engine;
struct BackBuffer;
struct PanelState;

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
    float pointer_step = static_cast<float>(8.0 / kTimerIntervalMs);  // a frame's advance

    bool section_changed = false;  // a section turned since the last frame: a new wave ring
    // The current song's visual inputs as its targets found them, for its song code.
    SongVisualInputs song_start;
};

// Blends an anti-aliased circle outline into the back buffer: a band about 1.33 pixels either
// side of the circle, weighted by a smooth rise toward the circle. Pixels outside the window are
// never touched; a radius of 0 or less draws nothing.
void draw_ring(BackBuffer& b, float x, float y, float radius, int32_t red, int32_t green,
               int32_t blue);

// One frame of the animation: glides the rates, turns the oscillators, and draws the rings.
void draw_visuals(const Engine& e, Visuals& v, BackBuffer& b);

// The pointer rings at the cursor position the panel sampled, then their phases advance.
void draw_pointer(Visuals& v, const PanelState& panel, BackBuffer& b);

// New targets for the motion at a new song and at an opening section, from the random state
// there. Both draw nothing into the image.
void retarget_visuals_song(Visuals& v, uint32_t rng_state);
void retarget_visuals_section(Visuals& v, uint32_t rng_state);

// A song code's visual inputs, for the song it brings back.
inline void apply_song_visuals(Visuals& v, const SongVisualInputs& in) {
    v.visual_rush = in.visual_rush;
    v.orbit_reverse = in.orbit_reverse != 0;
}

// Keeps a Visuals up to date with an engine it is attached to (as the engine's observer), and
// passes every call on to `next` when there is one. Like any observer it runs inside
// render_buffer and neither allocates nor blocks.
class VisualsObserver : public EngineObserver {
public:
    explicit VisualsObserver(Visuals& visuals, EngineObserver* next = nullptr)
        : visuals_(visuals), next_(next) {}

    void section_advanced(const Engine& e) override;
    void voice_event(const Engine& e, const VoiceEvent& event) override;
    void step_played(const Engine& e) override;
    void song_visuals(uint32_t rng_state) override;
    void section_visuals(uint32_t rng_state) override;
    void section_turned() override;

private:
    Visuals& visuals_;
    EngineObserver* next_;
};

}  // namespace tavix
