#include "synth/voices_run.h"

#include "engine/clones.h"
#include "engine/engine.h"
#include "synth/arp_kernel.h"
#include "synth/bass_kernel.h"
#include "synth/lead_kernel.h"

namespace tavix {

using namespace lead_kernel;

TAVIX_RENDER_RUN void render_voices_run(Engine& e, const VoicesRun& run) {
    const uint16_t* const write_pos = run.write_pos;
    const SampleClock* const clock = run.clock;
    const double* const kick_env = run.kick_env;
    const float* const low_gain = run.low_gain;
    float* const mix_left = run.mix_left;
    float* const mix_right = run.mix_right;
    float* const send = run.send;
    float* const out_left = run.out_left;
    float* const out_right = run.out_right;
    MelodyDryRun& melody = *run.melody;
    const int n = run.n;
    // The states are worked on in copies, which the delay line writes cannot alias.
    BassState b = e.bass;
    const bool bass_on = b.bass_active != 0;  // it stays off until a note starts
    const bool bass_release =
        cuts_at_gate(pattern_get(e.patterns.bass_steps, e.render.pattern_pos));
    bass_kernel::LadderSteps steps;
    const float* bass_wave = e.bass.bass_wave;
    int bass_in_force = LadderRun::kBefore;
    if (bass_on) {
        bass_kernel::ladder_run(b, steps, n);
        coefficients_before(b.bass_ladder, steps.l);
    }

    // A silent voice's LFO, and the lead delay's, move on within the sample pass, where each
    // position's wait for the one before overlaps the voices' work.
    const VoiceContext x = lead_context(e, true);
    LeadState v = e.lead;
    const bool lead_on = v.lead_active != 0;  // it stays off until a note starts
    FilterRun f;
    if (lead_on) {
        filter_run(v, x.sine, v.lead_lfo_phase, v.lead_lfo_inc, v.lead_filter_env,
                   v.lead_filter_decay, v.lead_damping, true, lead_angles, f, n);
    }
    const bool sweep = v.lead_delay_on != 0;
    float sweep_pos[lanes::kMaxPadded];
    const VoiceContext mx = melody_context(e);
    MelodyState m = e.melody;
    const bool melody_on = m.melody_active != 0;
    FilterRun mf;
    if (melody_on) {
        filter_run(m, mx.sine, m.melody_lfo_phase, m.melody_lfo_inc, m.melody_filter_env,
                   m.melody_filter_decay, m.melody_damping, true, melody_angles, mf, n);
    }
    melody.sounding = 0;
    arp_kernel::VoicePass arp_voice(e, clock, *run.arp, n);

    float dry[lanes::kMaxPadded];
    for (int k = 0; k < n; ++k) {
        if (!lead_on) advance_lfo(v.lead_lfo_phase, v.lead_lfo_inc);
        if (!melody_on) advance_lfo(m.melody_lfo_phase, m.melody_lfo_inc);
        if (sweep) {
            sweep_pos[k] = v.lead_delay_lfo_phase;
            v.lead_delay_lfo_phase = sweep_advanced(v.lead_delay_lfo_phase, v.lead_delay_lfo_inc);
        }
        if (bass_on) {
            bass_kernel::bass_sample(b, bass_wave, steps, k, bass_in_force, bass_release,
                                     clock[k].step_sample, kick_env[k], low_gain[k], mix_left[k],
                                     mix_right[k]);
        }
        const double in = v.lead_active != 0 ? wave_input(x.wave, v.lead_phase, v.lead_inc) : 0.0;
        dry[k] = lead_dry(v, x, clock[k].step_sample, f, k, in, mix_left[k], mix_right[k]);
    }
    // The melody and the arp, whose outputs join the mix after the lead's echo.
    for (int k = 0; k < n; ++k) {
        if (m.melody_active != 0) {
            const double in = wave_input(mx.wave, m.melody_phase, m.melody_inc);
            melody.y[k] = melody_dry(m, mx, clock[k].step_sample, mf, k, in);
            melody.sounding = k + 1;
        }
        arp_voice.sample(clock[k], k);
    }
    static_cast<MelodyState&>(e.melody) = m;
    arp_voice.finish(e);
    SweepRun sw;
    if (sweep) {
        sweep_taps(x.sine, sweep_pos, v.lead_delay_depth, v.lead_delay_spread, v.lead_delay_base,
                   sw, n);
    }
    // The delay reads only what the voice left in `dry`, so it follows in a pass of its own.
    delay_pass(
        v.lead_delay_on != 0, write_pos, sw, n,
        [&](int k) {
            lead_tail4(v, x, write_pos[k], sw, k, dry, mix_left, mix_right, send, out_left,
                       out_right);
        },
        [&](int k) {
            lead_tail(v, x, write_pos[k], sw, k, dry[k], mix_left[k], mix_right[k], send[k]);
            out_left[k] = v.lead_out_left;
            out_right[k] = v.lead_out_right;
        });
    v.lead_out_left = out_left[n - 1];
    v.lead_out_right = out_right[n - 1];
    if (bass_on) keep_coefficients(b.bass_ladder, steps.l, bass_in_force);
    static_cast<BassState&>(e.bass) = b;
    static_cast<LeadState&>(e.lead) = v;
}

}  // namespace tavix
