// The nine layers of the arrangement as bits, for sets of layers (starting combinations, strip
// patterns, transition mutes).
#pragma once
#include <cstdint>

namespace tavix {

enum LayerBit : uint16_t {
    kKick = 1 << 0,
    kSnare = 1 << 1,
    kHat = 1 << 2,
    kClap = 1 << 3,
    kBass = 1 << 4,
    kLead = 1 << 5,
    kMelody = 1 << 6,
    kArp = 1 << 7,
    kChord = 1 << 8,
};

}  // namespace tavix
