#include "synth/drums.h"

#include "engine/engine.h"
#include "engine/clones.h"

namespace tavix {

void init_drums(Engine& e) {
    e.snare.snare_end = e.snare.snare_length - 1;
    e.hat.hat_short_end = e.hat.hat_short_length - 1;
    e.hat.hat_long_end = e.hat.hat_long_length - 1;
    e.clap.clap_end = e.clap.clap_length - 1;
}

void kick_trigger(Engine& e) {
    e.kick.kick_state = 1;
    e.kick.kick_count = 0;
}

void perc_trigger(Engine& e, int32_t variant) {
    e.perc.perc_state = variant;
    e.perc.perc_count = 0;
}

void tom_trigger(Engine& e) {
    e.tom.tom_state = 1;
    e.tom.tom_count = 0;
}

void snare_trigger(Engine& e, int32_t variant) {
    e.snare.snare_state = variant;
    e.snare.snare_pos = 0;
}

void hat_trigger(Engine& e, int32_t variant) {
    e.hat.hat_state = variant;
    e.hat.hat_pos = 0;
}

void clap_trigger(Engine& e, int32_t variant) {
    e.clap.clap_state = variant;
    e.clap.clap_pos = 0;
}

namespace {

// The resonators' oscillator: a rotation by k radians, the sine clamped to -1..1.
inline void rotate(double& c, double& s, double k) {
    c = c - s * k;
    s = s + c * k;
    if (s > 1.0) {
        s = 1.0;
    } else if (s < -1.0) {
        s = -1.0;
    }
}

inline void clamp_unit(double& s) {
    if (s > 1.0) {
        s = 1.0;
    } else if (s < -1.0) {
        s = -1.0;
    }
}

inline void add(float& acc, double v) { acc = static_cast<float>(acc + v); }

}  // namespace

namespace {

[[gnu::always_inline]] inline void kick_sample(KickVoice& k, RenderState& r) {
    const double low = r.low_gain_smoothed;
    switch (k.kick_state) {
        case 1:
            // A new hit first fades the value the previous one left.
            k.kick_sin *= k.kick_fade;
            clamp_unit(k.kick_sin);
            add(r.mix_left, k.kick_sin * k.kick_env * k.kick_level * low);
            k.kick_count += 1;
            if (k.kick_count > k.kick_fade_samples) {
                k.kick_state = 2;
                k.kick_cos = 1.0;
                k.kick_sin = 0.0;
                k.kick_env = 1.0;
                k.kick_sweep_now = k.kick_sweep * 0.5;
            }
            break;
        case 2: {
            // The first quarter cycle runs at full level, without the envelope.
            const float step = static_cast<float>(k.kick_step * k.kick_sweep_now);
            rotate(k.kick_cos, k.kick_sin, step);
            add(r.mix_left, k.kick_sin * k.kick_level * low);
            if (k.kick_cos < 0.0) {
                k.kick_state = 3;
                k.kick_sweep_now = k.kick_sweep;
            }
            break;
        }
        case 3: {
            const float step = static_cast<float>((1.0 + k.kick_sweep_now) * k.kick_step);
            rotate(k.kick_cos, k.kick_sin, step);
            k.kick_env *= k.kick_decay;
            add(r.mix_left, k.kick_sin * k.kick_env * k.kick_level * low);
            k.kick_sweep_now *= k.kick_sweep_decay;
            if (k.kick_sweep_now < 0.001) k.kick_state = 4;
            break;
        }
        case 4:
            rotate(k.kick_cos, k.kick_sin, k.kick_step);
            k.kick_env *= k.kick_decay;
            add(r.mix_left, k.kick_sin * k.kick_env * k.kick_level * low);
            if (k.kick_env < 1e-9) {
                k.kick_state = 0;
                k.kick_sin = k.kick_cos = 0.0;
            }
            break;
        default:
            break;
    }
}

[[gnu::always_inline]] inline void tom_sample(TomVoice& t, RenderState& r) {
    if (t.tom_state == 1) {
        t.tom_sin *= t.tom_fade;
        const double out = t.tom_sin * t.tom_env * 0.5;
        add(r.mix_left, out);
        add(r.mix_right, out);
        t.tom_count += 1;
        if (t.tom_count > t.tom_fade_samples) {
            t.tom_state = 2;
            t.tom_cos = 1.0;
            t.tom_sin = 0.0;
            t.tom_env = 1.0;
        }
    } else if (t.tom_state == 2) {
        const float step = static_cast<float>((t.tom_env * t.tom_sweep + 1.0) * t.tom_step);
        rotate(t.tom_cos, t.tom_sin, step);
        t.tom_env *= t.tom_decay;
        const double out = t.tom_sin * t.tom_env * 0.5;
        add(r.mix_left, out);
        add(r.mix_right, out);
        if (t.tom_env < 1e-9) {
            t.tom_state = 0;
            t.tom_sin = t.tom_cos = 0.0;
        }
    }
}

// The perc's pitch curve; `left` is the number of bars left in the section, b the bar phase.
[[gnu::always_inline]] inline void perc_curve_sample(PercVoice& p, int32_t mode, int32_t left,
                                                     double b) {
    // Falling curves (1..3) and rising ones (4..6) over the last one, two or four bars; outside
    // their bars the curve keeps its value.
    switch (mode) {
        case 0:
            p.perc_pitch_curve = 1.0;
            break;
        case 1:
            p.perc_pitch_curve = 1.0 - b;
            break;
        case 2:
            if (left == 2) p.perc_pitch_curve = 1.0 - 0.5 * b;
            if (left == 1) p.perc_pitch_curve = 0.5 - 0.5 * b;
            break;
        case 3:
            if (left >= 1 && left <= 4) p.perc_pitch_curve = 0.25 * left - 0.25 * b;
            break;
        case 4:
            p.perc_pitch_curve = b;
            break;
        case 5:
            if (left == 2) p.perc_pitch_curve = 0.5 * b;
            if (left == 1) p.perc_pitch_curve = 0.5 * b + 0.5;
            break;
        case 6:
            if (left >= 1 && left <= 4) p.perc_pitch_curve = 0.25 * (4 - left) + 0.25 * b;
            break;
        default:
            break;
    }
}

// Mixes one perc output by its channel variant (1 left, 2 right, 3 centred).
[[gnu::always_inline]] inline void mix_perc(const PercVoice& p, RenderState& r, int32_t side,
                                            double out) {
    const double pan = p.perc_pan;
    if (side == 1) {
        add(r.mix_left, out);
        add(r.mix_right, out * pan);
    } else if (side == 2) {
        add(r.mix_left, out * pan);
        add(r.mix_right, out);
    } else {
        add(r.mix_left, out);
        add(r.mix_right, out);
    }
    add(r.reverb_send, out * p.perc_send);
}

[[gnu::always_inline]] inline void perc_sample(PercVoice& p, RenderState& r) {
    const double low = r.low_gain_smoothed;
    const int32_t state = p.perc_state;
    if (state >= 1 && state <= 3) {
        p.perc_sin *= p.perc_fade;
        double out = p.perc_sin * p.perc_env * p.perc_level * low;
        if (state == 3) out *= 0.87;
        mix_perc(p, r, state, out);
        p.perc_count += 1;
        if (p.perc_count > p.perc_fade_samples) {
            p.perc_state = state + 3;
            p.perc_cos = 1.0;
            p.perc_sin = 0.0;
            p.perc_env = 1.0;
        }
    } else if (state >= 4 && state <= 6) {
        // The sweep follows the envelope: highest at the attack, down to the curve's pitch.
        const float step = static_cast<float>((p.perc_env * p.perc_sweep + 1.0) * p.perc_step *
                                              p.perc_pitch_curve);
        rotate(p.perc_cos, p.perc_sin, step);
        p.perc_env *= p.perc_decay;
        double out = p.perc_sin * p.perc_env * p.perc_level * low;
        if (state == 6) out *= 0.87;
        mix_perc(p, r, state - 3, out);
        if (p.perc_env < 1e-8) {
            p.perc_state = 0;
            p.perc_sin = p.perc_cos = 0.0;
        }
    }
}

[[gnu::always_inline]] inline void snare_sample(SnareVoice& s, RenderState& r) {
    if (s.snare_state == 0) return;
    const double l = s.snare_left[s.snare_pos];
    const double rt = s.snare_right[s.snare_pos];
    const double g = s.snare_level;
    const double drum = r.drum_gain_smoothed;
    switch (s.snare_state) {
        case 1:
            add(r.mix_left, l * g);
            add(r.mix_right, rt * g);
            add(r.reverb_send, (l + rt) * g * s.snare_send * drum);
            break;
        case 2:
            add(r.mix_left, l * g);
            add(r.mix_right, rt * g);
            add(r.reverb_send, (l * g + rt * g) * 0.7079 * drum);
            break;
        default:
            add(r.mix_left, l * g * s.snare_ghost_gain);
            add(r.mix_right, rt * g * s.snare_ghost_gain);
            break;
    }
    s.snare_pos += 1;
    if (s.snare_pos > s.snare_end) s.snare_state = 0;
}

[[gnu::always_inline]] inline void hat_sample(HatVoice& h, RenderState& r) {
    if (h.hat_state == 0) return;
    double v;
    int32_t end;
    if (h.hat_state == 2) {
        v = static_cast<double>(h.hat_long[h.hat_pos]) * h.hat_long_level;
        end = h.hat_long_end;
    } else {
        v = static_cast<double>(h.hat_short[h.hat_pos]) * h.hat_short_level;
        if (h.hat_state == 3) v *= h.hat_soft_gain;
        end = h.hat_short_end;
    }
    add(r.mix_left, v);
    add(r.mix_right, v);
    h.hat_pos += 1;
    if (h.hat_pos > end) h.hat_state = 0;
}

}  // namespace

void render_kick(Engine& e) { kick_sample(e.kick, e.render); }
void render_tom(Engine& e) { tom_sample(e.tom, e.render); }
void render_perc_curve(Engine& e) {
    perc_curve_sample(e.perc, e.section.perc_curve_mode,
                      e.section.section_bars - e.render.section_bar, e.render.bar_phase);
}
void render_perc(Engine& e) { perc_sample(e.perc, e.render); }
void render_snare(Engine& e) { snare_sample(e.snare, e.render); }
void render_hat(Engine& e) { hat_sample(e.hat, e.render); }

TAVIX_RENDER_RUN void render_drums_run(Engine& e, const DrumRun& run) {
    // The small voices and the render values are worked on in copies that nothing aliases.
    RenderState r = e.render;
    KickVoice kick = e.kick;
    TomVoice tom = e.tom;
    PercVoice perc = e.perc;
    SnareVoice& snare = e.snare;
    HatVoice& hat = e.hat;
    const int32_t mode = e.section.perc_curve_mode;
    const int32_t left = e.section.section_bars - r.section_bar;
    // Only the perc reads its pitch curve, and a silent perc cannot start within a run (its
    // triggers come with step events). Within a run the bars left are the same, so the curve is
    // either set at every sample from its bar phase alone or at none: when the perc is silent, the
    // last sample's value is all that remains of the run.
    const bool perc_sounds = perc.perc_state != 0;
    const bool tom_sounds = tom.tom_state != 0;  // it too starts only with a step event
    for (int k = 0; k < run.n; ++k) {
        r.low_gain_smoothed = run.low_gain[k];
        r.drum_gain_smoothed = run.drum_gain[k];
        r.mix_left = run.mix_left[k];
        r.reverb_send = run.send[k];
        kick_sample(kick, r);
        // The kick is mono: what it mixed is copied to the right channel.
        r.mix_right = r.mix_left;
        snare_sample(snare, r);
        hat_sample(hat, r);
        if (tom_sounds) tom_sample(tom, r);
        if (perc_sounds) {
            perc_curve_sample(perc, mode, left, run.clock[k].bar_phase);
            perc_sample(perc, r);
        }
        run.mix_left[k] = r.mix_left * r.drum_gain_smoothed;
        run.mix_right[k] = r.mix_right * r.drum_gain_smoothed;
        run.send[k] = r.reverb_send;
        run.kick_env[k] = kick.kick_env;
    }
    if (!perc_sounds) perc_curve_sample(perc, mode, left, run.clock[run.n - 1].bar_phase);
    e.kick = kick;
    e.tom = tom;
    e.perc = perc;
}

void render_clap(Engine& e) {
    ClapVoice& c = e.clap;
    if (c.clap_state == 0) return;
    RenderState& r = e.render;
    // The clap is mixed after the drum bus was scaled, so it applies the drum gain itself.
    const double level = c.clap_state <= 2 ? c.clap_level : c.clap_soft_level;
    const double g = level * r.drum_gain_smoothed;
    const double a = static_cast<double>(c.clap_left[c.clap_pos]) * c.clap_gain_left * g;
    const double b = static_cast<double>(c.clap_right[c.clap_pos]) * c.clap_gain_right * g;
    const bool swapped = c.clap_state == 2 || c.clap_state == 4;
    const double left = swapped ? b : a;
    const double right = swapped ? a : b;
    add(r.mix_left, left);
    add(r.mix_right, right);
    add(r.reverb_send, (left + right) * e.plans.clap_send);
    // Crossed into the chord echo, whose slot already holds the echo's own value for this
    // sample, so the clap enters the echo's feedback.
    const uint16_t w = r.delay_write_pos;
    add(e.delays.chord_echo_left[w], right * e.plans.clap_echo_send);
    add(e.delays.chord_echo_right[w], left * e.plans.clap_echo_send);
    c.clap_pos += 1;
    if (c.clap_pos > c.clap_end) c.clap_state = 0;
}

}  // namespace tavix
