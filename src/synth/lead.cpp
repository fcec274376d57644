#include "synth/lead.h"

#include "synth/pitch.h"

#include <cmath>

#include "app/constants.h"
#include "app/engine.h"
#include "synth/pow2.h"

namespace tavix {

namespace {

// Linear interpolation in a 513-entry table. A position of exactly 512 (the phase is wrapped
// only once it exceeds 512) is read as position 0, which holds the same value as the guard.
double table_at(const float* table, double pos) {
    int32_t i = static_cast<int32_t>(pos);
    const double t = pos - i;
    if (i >= 512) i -= 512;
    return table[i] + (static_cast<double>(table[i + 1]) - table[i]) * t;
}

int32_t current_step_length(const Engine& e) {
    return e.render.odd_step ? e.clock.step_samples_short : e.clock.step_samples_long;
}

int32_t lead_degree_at(const Engine& e, int32_t step) {
    const int32_t row = e.conductor.lead_row;
    if (row < 0 || row > 3 || step < 0 || step >= 40) return 0;
    return e.patterns.lead_degrees[row][step];
}

int32_t chord_root(const Engine& e) {
    return e.patterns.chord_rows[e.render.current_chord][e.render.pattern_pos];
}

// The two-pole state-variable low-pass; returns the low-pass output rounded to float.
float svf_low(double x, double w, double R, double& s1, double& s2) {
    if (w < 1e-8) w = 1e-8;
    if (w > 1.57) w = 1.57;
    const double g = std::tan(w);
    const double a = 1.0 / ((g + R) * g + 1.0);
    const double hp = (x - (R + g) * s1 - s2) * a * g;
    const double band = hp + s1;
    s1 = hp + band;
    const double bg = g * band;
    const float low = static_cast<float>(bg + s2);
    s2 = bg + low;
    return low;
}

// The amplitude envelope shared by both voices. Returns the gain of this sample and moves the
// stage on; `active` is cleared when the release has died away.
struct Envelope {
    int32_t& stage;
    double& level;
    double& gain;
    int32_t& active;
    double attack, decay, sustain, release, voice_level;

    void step() {
        gain = 0.0;
        switch (stage) {
            case 1:
                gain = (1.1 - level) * voice_level;
                level *= attack;
                if (level < 0.1) {
                    level = 1.0;
                    stage = 2;
                }
                break;
            case 2:
                gain = level * voice_level;
                level *= decay;
                if (level < sustain) {
                    level = sustain;
                    stage = 3;
                }
                break;
            case 3:
                gain = sustain * voice_level;
                break;
            case 4:
                gain = level * voice_level;
                level *= release;
                if (level < 1e-9) {
                    stage = 0;
                    level = 0.0;
                    active = 0;
                }
                break;
            default:
                break;
        }
    }
};

// A note starts the attack from the current level, so the gain carries on without a jump.
void restart_envelope(int32_t& stage, double& level) {
    if (stage != 1) level = 1.1 - level;
    stage = 1;
}

void advance_lfo(double& phase, double inc) {
    phase += inc;
    if (phase >= 512.0) phase -= 512.0;
}

void advance_wave(float& phase, float inc) {
    phase = phase + inc;
    while (phase > 512.0f) phase = phase - 512.0f;
}

}  // namespace

double lead_degree_freq(const Engine& e, int32_t d) { return folded_degree_freq(e, d, 3, 4); }

void lead_note_on(Engine& e, int32_t step) {
    LeadVoice& v = e.lead;
    const double f = lead_degree_freq(e, chord_root(e) + lead_degree_at(e, step));
    v.lead_active = 1;
    v.lead_note_freq = f;
    v.lead_inc = static_cast<float>(f * kWaveIncPerHz);
    if (v.lead_env < 0.04) v.lead_phase = 0.0f;
    v.lead_filter_env = 1.0;
    restart_envelope(v.lead_env_stage, v.lead_env);
}

void lead_glide(Engine& e, int32_t step) {
    const double f = lead_degree_freq(e, chord_root(e) + lead_degree_at(e, step));
    e.lead.lead_note_freq = f;
    e.lead.lead_inc = static_cast<float>(f * kWaveIncPerHz);
}

void lead_release(Engine& e) { e.lead.lead_env_stage = 4; }

void lead_set_gate(Engine& e) {
    e.lead.lead_gate_samples = static_cast<int32_t>(static_cast<double>(current_step_length(e)) *
                                                    e.lead.lead_gate_fraction);
}

void melody_note_on(Engine& e) {
    MelodyVoice& v = e.melody;
    const double f =
        lead_degree_freq(e, chord_root(e) + e.patterns.melody_tones[e.render.pattern_pos]);
    v.melody_active = 1;
    v.melody_note_freq = f;
    v.melody_inc = static_cast<float>(f * kWaveIncPerHz);
    if (v.melody_env < 0.04) v.melody_phase = 0.0f;
    v.melody_filter_env = 1.0;
    restart_envelope(v.melody_env_stage, v.melody_env);
}

void melody_glide(Engine& e) {
    const double f =
        lead_degree_freq(e, chord_root(e) + e.patterns.melody_tones[e.render.pattern_pos]);
    e.melody.melody_note_freq = f;
    e.melody.melody_inc = static_cast<float>(f * kWaveIncPerHz);
}

void melody_release(Engine& e) { e.melody.melody_env_stage = 4; }

void melody_set_gate(Engine& e) {
    e.melody.melody_gate_samples = static_cast<int32_t>(
        static_cast<double>(current_step_length(e)) * e.melody.melody_gate_fraction);
}


void render_lead(Engine& e) {
    LeadVoice& v = e.lead;
    RenderState& rs = e.render;
    float dry = 0.0f;
    if (v.lead_active != 0) {
        const double x = table_at(v.lead_wave, v.lead_phase);
        const double m = table_at(e.spectral.sine_table, v.lead_lfo_phase);
        const float p = pow2_float(m * v.lead_lfo_depth + v.lead_lfo_offset);
        const double w = v.lead_cutoff * p + v.lead_filter_env * v.lead_filter_depth;
        if (v.lead_filter_env > 0.0) {
            v.lead_filter_env *= v.lead_filter_decay;
            if (v.lead_filter_env < 1e-8) v.lead_filter_env = 0.0;
        }
        const float low = svf_low(x, w, v.lead_damping, v.lead_svf_band, v.lead_svf_low);

        const int32_t row = e.conductor.lead_row;
        if (row >= 0 && row <= 3 && e.patterns.lead_steps[row][rs.pattern_pos] > 3 &&
            rs.step_sample > v.lead_gate_samples) {
            v.lead_env_stage = 4;
        }
        Envelope env{v.lead_env_stage, v.lead_env,     v.lead_env_gain,
                     v.lead_active,    v.lead_attack,  v.lead_decay,
                     v.lead_sustain,   v.lead_release, v.lead_level};
        env.step();
        dry = static_cast<float>(low * v.lead_env_gain);
        rs.mix_left = rs.mix_left + dry;
        rs.mix_right = rs.mix_right + dry;
        advance_wave(v.lead_phase, v.lead_inc);
    }
    advance_lfo(v.lead_lfo_phase, v.lead_lfo_inc);

    StereoSample out{0.0f, 0.0f};
    if (v.lead_delay_on != 0) {
        const ModulatedDelay d{e.delays.lead_delay_left, e.delays.lead_delay_right,
                               &v.lead_delay_lfo_phase,  v.lead_delay_lfo_inc,
                               v.lead_delay_depth,       v.lead_delay_base,
                               v.lead_delay_feedback,    v.lead_delay_spread};
        out = modulated_delay(e.spectral.sine_table, rs.delay_write_pos, d,
                              static_cast<float>(static_cast<double>(dry) * v.lead_delay_input));
        rs.mix_left = rs.mix_left + out.left;
        rs.mix_right = rs.mix_right + out.right;
    }
    rs.reverb_send = static_cast<float>(
        rs.reverb_send +
        (static_cast<double>(out.left) + out.right + static_cast<double>(dry) * 1.4) * v.lead_send);
    v.lead_out_left = dry + out.left;
    v.lead_out_right = dry + out.right;
}

void render_melody(Engine& e) {
    MelodyVoice& v = e.melody;
    RenderState& rs = e.render;
    if (v.melody_active != 0) {
        const double x = table_at(v.melody_wave, v.melody_phase);
        const double m = table_at(e.spectral.sine_table, v.melody_lfo_phase);
        // The filter envelope opens the cutoff in octaves.
        const float p =
            pow2_float(m * v.melody_lfo_depth + v.melody_lfo_offset +
                       v.melody_filter_env * v.melody_filter_depth);
        const double w = v.melody_cutoff * p;
        if (v.melody_filter_env > 0.0) {
            v.melody_filter_env *= v.melody_filter_decay;
            if (v.melody_filter_env < 1e-8) v.melody_filter_env = 0.0;
        }
        const float low = svf_low(x, w, v.melody_damping, v.melody_svf_band, v.melody_svf_low);

        if (e.patterns.melody_steps[rs.pattern_pos] > 3 && rs.step_sample > v.melody_gate_samples) {
            v.melody_env_stage = 4;
        }
        Envelope env{v.melody_env_stage, v.melody_env,     v.melody_env_gain,
                     v.melody_active,    v.melody_attack,  v.melody_decay,
                     v.melody_sustain,   v.melody_release, v.melody_level};
        env.step();
        const float y = static_cast<float>(low * v.melody_env_gain);
        rs.mix_left = static_cast<float>(rs.mix_left + static_cast<double>(y) * v.melody_pan_left);
        rs.mix_right =
            static_cast<float>(rs.mix_right + static_cast<double>(y) * v.melody_pan_right);
        rs.reverb_send =
            static_cast<float>(rs.reverb_send + static_cast<double>(y) * v.melody_send);
        advance_wave(v.melody_phase, v.melody_inc);
    }
    advance_lfo(v.melody_lfo_phase, v.melody_lfo_inc);
}

}  // namespace tavix
