// The engine: every record of the program in one aggregate, allocated once. Operations are free
// functions taking the engine, so two engines can live side by side.
//
// This header holds the subsystems' records, so it includes their record headers; none of those
// includes this one (each names the engine by a forward declaration), so there is no cycle.
#pragma once
#include <cstdint>
#include <memory>

#include "arrange/conductor.h"
#include "arrange/section.h"
#include "arrange/song_record.h"
#include "design/spectral.h"
#include "engine/controls.h"
#include "engine/observer.h"
#include "engine/rng.h"
#include "engine/trace.h"
#include "music/scales.h"
#include "music/tempo.h"
#include "music/tuning.h"
#include "patterns/drum_plans.h"
#include "patterns/meter.h"
#include "patterns/pattern_store.h"
#include "synth/arp.h"
#include "synth/bass.h"
#include "synth/chord.h"
#include "synth/delay_lines.h"
#include "synth/drums.h"
#include "synth/echo.h"
#include "synth/lead.h"
#include "synth/render.h"
#include "synth/reverb.h"

namespace tavix {

struct Engine {
    // Random source and transport.
    uint32_t rng_state = 4294965948u;
    bool playing = false;
    bool paused = false;
    bool hold = false;
    int32_t toggle_cooldown = 0;

    Controls controls;
    StepClock clock;
    Tuning tuning;
    Scale scale;
    Meter meter;
    PatternStore patterns;
    DrumPlans plans;
    SectionState section;
    ConductorState conductor;
    RenderState render;
    SpectralTables spectral;

    KickVoice kick;
    TomVoice tom;
    PercVoice perc;
    SnareVoice snare;
    HatVoice hat;
    ClapVoice clap;
    BassVoice bass;
    LeadVoice lead;
    MelodyVoice melody;
    ArpVoice arp;
    ChordVoice chord;
    Reverb reverb;
    Echoes echoes;
    DelayLines delays;

    // What the current song read from before it began, for its song code.
    SongCodeState song_code;

    Trace trace;
    EngineObserver* observer = nullptr;  // not owned

    // Songs composed since the engine was made; callers outside the render path report them.
    uint32_t song_count = 0;
};

// A fresh engine with every field at its load-time value and the start-up derivations done.
std::unique_ptr<Engine> make_engine();

// Advances rng_state one step and returns the new value.
inline uint32_t rng_next(Engine& e) {
    e.rng_state = rng_step(e.rng_state);
    return e.rng_state;
}

// Records rng_state under `name` when tracing is on.
inline void checkpoint(Engine& e, const char* name) {
    Trace& t = e.trace;
    if (!t.enabled) return;
    if (t.count < Trace::kCapacity) {
        t.entries[t.count++] = {name, e.rng_state};
    } else {
        ++t.dropped;
    }
}

}  // namespace tavix
