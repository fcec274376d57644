// The mix taken apart: what each voice, the reverb and each echo put into it, frame by frame.
#pragma once
#include <array>
#include <string_view>

#include "engine/constants.h"

namespace tavix {

enum class Stem {
    kick,
    snare,
    hats,
    clap,
    tom,
    perc,
    bass,
    lead,
    melody,
    arp,
    chord,
    reverb,
    lead_echo,
    arp_echo,
    chord_echo,
};

inline constexpr int kStemCount = 15;

inline constexpr std::array<std::string_view, kStemCount> kStemNames = {
    "kick",   "snare", "hats",  "clap",   "tom",       "perc",     "bass",       "lead",
    "melody", "arp",   "chord", "reverb", "lead-echo", "arp-echo", "chord-echo",
};

constexpr std::string_view stem_name(Stem s) { return kStemNames[static_cast<int>(s)]; }

// A buffer's stems as interleaved stereo floats, in the mix's own scale (before the volume and
// the 16-bit conversion), and the mix itself in the same scale. Each part is what the mix
// gained while that part sounded, so the stems of a frame add up to its mix within the float
// rounding of the sums. The drums are scaled by the drum gain as their bus is.
struct StemFrames {
    float stem[kStemCount][kBufferFrames * 2];
    float mix[kBufferFrames * 2];
};

}  // namespace tavix
