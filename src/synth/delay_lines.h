// The stereo delay lines of the modulated delays and the echoes. Every line has 65536 slots
// addressed by the one shared 16-bit write position, so indices wrap by integer overflow.
#pragma once
#include "engine/constants.h"

namespace tavix {

struct DelayLines {
    float lead_delay_left[kDelaySlots];
    float lead_delay_right[kDelaySlots];
    float chord_delay_left[kDelaySlots];
    float chord_delay_right[kDelaySlots];
    float lead_echo_left[kDelaySlots];
    float lead_echo_right[kDelaySlots];
    float arp_echo_left[kDelaySlots];
    float arp_echo_right[kDelaySlots];
    float chord_echo_left[kDelaySlots];
    float chord_echo_right[kDelaySlots];
};

}  // namespace tavix
