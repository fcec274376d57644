// The drum voices: kick, tom and perc resonators, and the snare, hat and clap sample players.
// Each record holds the fields its sound design writes and the running state of its voice.
#pragma once
#include <cstdint>

#include "synth/sample_clock.h"

namespace tavix {

struct Engine;

struct KickVoice {
    // Designed.
    double kick_step = 0.0;
    double kick_decay = 0.0;
    int32_t kick_fade_samples = 0;
    double kick_fade = 0.0;
    double kick_sweep = 0.0;
    double kick_sweep_decay = 0.0;
    // Running: 0 silent, 1 fade, 2 first quarter cycle, 3 sweep, 4 tail.
    int32_t kick_state = 0;
    int32_t kick_count = 0;
    double kick_cos = 0.0;
    double kick_sin = 0.0;
    double kick_env = 0.0;
    double kick_sweep_now = 0.0;
    float kick_level = 2.5f;
};

struct TomVoice {
    // Designed.
    double tom_step = 0.0;
    double tom_decay = 0.0;
    double tom_sweep = 0.0;
    int32_t tom_fade_samples = 0;
    double tom_fade = 0.0;
    // Running: 0 silent, 1 fade, 2 sounding.
    int32_t tom_state = 0;
    int32_t tom_count = 0;
    double tom_cos = 0.0;
    double tom_sin = 0.0;
    double tom_env = 0.0;
};

struct PercVoice {
    // Designed.
    double perc_step = 0.0;
    double perc_decay = 0.0;
    double perc_sweep = 0.0;
    int32_t perc_fade_samples = 0;
    double perc_fade = 0.0;
    double perc_pitch_curve = 0.0;
    float perc_pan = 0.25f;
    float perc_send = 0.0f;
    // Running: 0 silent; 1, 2, 3 fade; 4, 5, 6 sounding (left, right, centred).
    int32_t perc_state = 0;
    int32_t perc_count = 0;
    double perc_cos = 0.0;
    double perc_sin = 0.0;
    double perc_env = 0.0;
    float perc_level = 1.0f;
};

struct SnareVoice {
    // Designed. During design the left table holds magnitudes, the right one phases.
    float snare_left[8194] = {};
    float snare_right[8194] = {};
    int32_t snare_length = 8192;
    int32_t snare_end = 0;
    float snare_level = 0.7f;
    float snare_ghost_gain = 0.1f;
    float snare_send = 0.0f;
    // Running: 0 silent, 1 full with the designed send, 2 full with a fixed send, 3 ghost.
    int32_t snare_state = 0;
    int32_t snare_pos = 0;
};

struct HatVoice {
    // Designed. During design hat_short holds magnitudes and hat_long phases.
    float hat_short[16386] = {};
    float hat_long[16384] = {};
    int32_t hat_short_length = 4096;
    int32_t hat_short_end = 0;
    int32_t hat_long_length = 16384;
    int32_t hat_long_end = 0;
    float hat_short_level = 0.05f;
    float hat_long_level = 0.1f;
    float hat_soft_gain = 0.25f;
    // The peak amounts the hat design leaves for the clap's first two peak clusters: the floor
    // and its complement of the last hat decay that kept a held tail, or nothing.
    float hat_carry_amount_1 = 0.0f;
    float hat_carry_amount_2 = 0.0f;
    // Running: 0 silent, 1 short, 2 long, 3 soft short.
    int32_t hat_state = 0;
    int32_t hat_pos = 0;
};

struct ClapVoice {
    // Designed. During design the left table holds magnitudes, the right one phases.
    float clap_left[16386] = {};
    float clap_right[16386] = {};
    int32_t clap_length = 16384;
    int32_t clap_end = 0;
    float clap_level = 0.4f;
    float clap_soft_level = 0.3f;
    float clap_gain_left = 0.0f;
    float clap_gain_right = 0.0f;
    // Running: 0 silent; 1 full, 2 full swapped, 3 soft, 4 soft swapped.
    int32_t clap_state = 0;
    int32_t clap_pos = 0;
};

// Start-up values of the drum records (the last indices of the sample tables).
void init_drums(Engine& e);

// Hits, called by the step conductor. A hit restarts its voice from the first sample.
void kick_trigger(Engine& e);
void perc_trigger(Engine& e, int32_t variant);   // 1..3 with a fade, 4..6 at once
void snare_trigger(Engine& e, int32_t variant);  // 1..3
void hat_trigger(Engine& e, int32_t variant);    // 1..3
void clap_trigger(Engine& e, int32_t variant);   // 1..4
// Nothing in the music starts the tom; its stage runs and stays silent unless started.
void tom_trigger(Engine& e);

// Per-sample stages, in the order the render loop runs them.
// The drum bus over n samples: the kick, snare, hat, tom and perc added to mix and send
// (mix_left and send hold what came before; mix_right is written), the bus scaled by the drum
// gain, and the kick's envelope of each sample kept for the bass's ducking.
struct DrumRun {
    const SampleClock* clock;
    const float* drum_gain;
    const float* low_gain;
    float* mix_left;
    float* mix_right;
    float* send;
    double* kick_env;
    int n;
};
void render_drums_run(Engine& e, const DrumRun& run);

void render_kick(Engine& e);
void render_snare(Engine& e);
void render_hat(Engine& e);
void render_tom(Engine& e);
void render_perc_curve(Engine& e);
void render_perc(Engine& e);
void render_clap(Engine& e);

}  // namespace tavix
