// The amplitude envelopes' stages. The values are those the snapshot prints.
#pragma once
#include <cstdint>

namespace tavix {

// The bass's and the arp's envelope: attack, then a decay that runs until the note has died
// away, or a release that cuts it short.
enum AdrStage : int32_t {
    kAdrOff = 0,
    kAdrAttack = 1,
    kAdrDecay = 2,
    kAdrRelease = 3,
};

// The lead's, the melody's and the chord's envelope: attack, decay to the sustain level, sustain
// until the release.
enum AdsrStage : int32_t {
    kAdsrOff = 0,
    kAdsrAttack = 1,
    kAdsrDecay = 2,
    kAdsrSustain = 3,
    kAdsrRelease = 4,
};

}  // namespace tavix
