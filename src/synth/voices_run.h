// The bass, the lead, the melody and the arp over a run of samples, in two sample passes.
#pragma once
#include <cstdint>

#include "synth/arp.h"
#include "synth/lead.h"
#include "synth/sample_clock.h"

namespace tavix {

struct Engine;

// What a run of the voices reads and writes, sample k of each array for sample k of the run.
// The bass reads clock[k], the kick's envelope kick_env[k] (its ducking) and the smoothed low
// gain low_gain[k], and adds to mix. The lead, at write_pos[k] with clock[k], adds to mix and
// send, returns its dry-plus-delay outputs in out_left and out_right (the echo's input) and
// guards each delay slot it writes. The melody leaves its outputs in `melody`, for
// render_melody_mix_run after the lead's echo, and the arp its outputs in `arp`, for
// render_arp_mix_run.
struct VoicesRun {
    const uint16_t* write_pos;
    const SampleClock* clock;
    const double* kick_env;
    const float* low_gain;
    float* mix_left;
    float* mix_right;
    float* send;
    float* out_left;
    float* out_right;
    MelodyDryRun* melody;
    ArpDryRun* arp;
    int n;
};

// The bass and the lead in one sample pass, so that the bass ladder's chain from sample to
// sample overlaps the lead's work, and the melody and the arp in the other, where the arp
// ladder's chain overlaps the melody's. (Each voice's own operations keep their order; only
// what they add to the mix and the send must keep the voices' order, which the mix runs give
// it.)
void render_voices_run(Engine& e, const VoicesRun& run);

}  // namespace tavix
