/*
 * Turns start, stop, hold and pause into changes of Engine flags and envelope stages; a start also
 * advances the section and triggers its first step at once.
 */
#include "engine/transport.h"

#include <ctime>

#include "arrange/conductor.h"
#include "arrange/section.h"
#include "engine/engine.h"

namespace tavix {

void start_stop(Engine& e, uint32_t calendar_seconds) {
    e.hold = false;
    // The hold above is dropped even when the lock-out rejects the call.
    if (e.toggle_cooldown >= 1) return;
    e.toggle_cooldown = 15;  // 150 ms at one frame tick per 10 ms
    e.playing = !e.playing;
    if (!e.playing) {
        e.paused = false;
        release_voices(e);
        return;
    }
    // Unsigned, so the sum wraps modulo 2^32; it must precede advance_section for the section to
    // depend on the start time.
    e.rng_state += calendar_seconds;
    checkpoint(e, "start");
    e.section.section_state = 0;
    advance_section(e);
    trigger_step(e, e.meter.step_accents[0]);
    checkpoint(e, "start_stop");
}

void start_stop(Engine& e) {
    start_stop(e, static_cast<uint32_t>(static_cast<uint64_t>(std::time(nullptr))));
}

void release_voices(Engine& e) {
    e.bass.bass_env_stage = kAdrRelease;
    e.lead.lead_env_stage = kAdsrRelease;
    e.melody.melody_env_stage = kAdsrRelease;
    e.arp.arp_env_stage = kAdrRelease;
    e.chord.chord_env_stage = kAdsrRelease;
}

void toggle_hold(Engine& e) {
    if (e.playing) e.hold = !e.hold;
}

void toggle_pause(Engine& e) {
    if (e.playing) e.paused = !e.paused;
    if (e.paused) release_voices(e);
}

void tick_cooldown(Engine& e) {
    // Stops at 0, so 15 lasts fifteen ticks.
    if (e.toggle_cooldown != 0) e.toggle_cooldown -= 1;
}

}  // namespace tavix
