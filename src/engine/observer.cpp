/*
 * Gives each voice event kind its snapshot name through a table lookup.
 */
#include "engine/observer.h"

namespace tavix {

const char* voice_event_name(VoiceEventKind kind) {
    static const char* const kNames[] = {
        "kick",          "snare",        "hat",          "clap",         "perc",
        "bass_on",       "bass_release", "bass_gate",    "lead_on",      "lead_glide",
        "lead_release",  "lead_gate",    "melody_on",    "melody_glide", "melody_release",
        "melody_gate",   "arp_on",       "arp_glide",    "arp_release",  "arp_gate",
        "chord_on",      "chord_glide",  "chord_release", "chord_gate",
    };
    // The kind's number is the index, unchecked, so the table must follow the enumerators' order
    // exactly.
    return kNames[static_cast<int>(kind)];
}

}  // namespace tavix
