// An observer the engine calls at musical events when one is attached. With none attached the
// engine only tests a null pointer, so the render path is unchanged. Observers must not
// allocate or block: they run inside render_buffer.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

// What the conductor did to a voice at a step.
enum class VoiceEventKind : uint8_t {
    kick,
    snare,
    hat,
    clap,
    perc,
    bass_on,
    bass_release,
    bass_gate,
    lead_on,
    lead_glide,
    lead_release,
    lead_gate,
    melody_on,
    melody_glide,
    melody_release,
    melody_gate,
    arp_on,
    arp_glide,
    arp_release,
    arp_gate,
    chord_on,
    chord_glide,
    chord_release,
    chord_gate,
};

// The snapshot's name of an event kind ("kick", "bass_on", ...).
const char* voice_event_name(VoiceEventKind kind);

struct VoiceEvent {
    uint64_t sample;  // index of the render-loop sample during which it happened
    VoiceEventKind kind;
    int32_t value;    // drum variant, or gate length in samples
    float freq[3];    // note or glide frequencies in Hz (three for the chord)
};

class EngineObserver {
public:
    virtual ~EngineObserver() = default;
    // Right after advance_section returns.
    virtual void section_advanced(const Engine&) {}
    // The points of composing where a new song's and an opening section's visuals take new
    // targets, with the random state there (the targets follow from it; nothing is drawn).
    virtual void song_visuals(uint32_t /*rng_state*/) {}
    virtual void section_visuals(uint32_t /*rng_state*/) {}
    // A section's last bar ended: the next section, or the held one again, begins.
    virtual void section_turned() {}
    // Right after the conductor called a voice operation.
    virtual void voice_event(const Engine&, const VoiceEvent&) {}
    // The end of a step's composing and voice operations (also of the step that starts the
    // music), during the sample of `e.render.samples_rendered`.
    virtual void step_played(const Engine&) {}
};

}  // namespace tavix
