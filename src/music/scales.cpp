/*
 * Turns the panel's scale choice into a scale number and fills in the ratios of its degrees.
 * Scales below 21 take them from the engine's current temperament, later ones from the 17-tone
 * octave, so the temperament must be settled before choose_scale runs.
 */
#include "music/scales.h"

#include "engine/engine.h"
#include "music/tuning.h"

namespace tavix {

// Code n starts at character 3n: scale 9 reads characters 27 to 29, "dor". The first five codes
// belong to the random choices, and 99 characters plus the terminator fill the array.
const char scale_names[100] =
    "NIHEXOALL12 17 majnatm.mh.mdorphrlydmixaeolocegyhexhinhepp.mjavussnawaburaszanrahhushigira"
    "isfkirbuz";

const float tone17_ratios[17] = {1.0f,      1.0534979f, 1.1098579f, 1.125f,     1.1851852f,
                                 1.2485901f, 1.265625f,  1.333333f,  1.4046639f, 1.4798106f,
                                 1.5f,      1.5802469f, 1.6647868f, 1.6875f,    1.777777f,
                                 1.8728852f, 1.9730808f};

namespace {

// Degrees 1..6 of scales 5..32: semitones of the temperament for 5..20, indices into the
// 17-tone octave for 21..32.
const int8_t kDegreeTable[28][6] = {
    {2, 4, 5, 7, 9, 11},    {2, 3, 5, 7, 8, 10},    {2, 3, 5, 7, 9, 11},   {2, 3, 5, 7, 8, 11},
    {2, 3, 5, 7, 9, 10},    {1, 3, 5, 7, 8, 10},    {2, 4, 6, 7, 9, 11},   {2, 4, 5, 7, 9, 10},
    {2, 3, 5, 7, 8, 10},    {1, 3, 5, 6, 8, 10},    {2, 4, 6, 7, 9, 11},   {2, 4, 5, 7, 9, 10},
    {2, 4, 5, 7, 8, 10},    {1, 4, 5, 7, 9, 10},    {1, 4, 5, 7, 8, 10},   {1, 3, 5, 7, 9, 10},
    {3, 6, 7, 10, 13, 14},  {3, 4, 7, 10, 11, 14},  {1, 4, 7, 8, 11, 14},  {3, 5, 7, 10, 12, 14},
    {3, 5, 7, 9, 12, 14},   {2, 5, 7, 9, 11, 14},   {2, 4, 7, 9, 11, 14},  {2, 4, 7, 9, 12, 14},
    {2, 5, 7, 9, 12, 14},   {3, 5, 7, 10, 12, 14},  {2, 4, 7, 9, 11, 15},  {2, 5, 7, 10, 13, 15},
};

}  // namespace

std::string_view scale_code(int32_t n) {
    if (n < 0 || n > 32) return "???";
    return std::string_view(scale_names + 3 * n, 3);
}

void init_scale_ratios(Engine& e) {
    e.scale.scale_ratios[0] = 1.0f;
    e.scale.scale_ratios[7] = 2.0f;
}

// Choices below 5 draw a scale from a group: 0 gives 5 to 14, 1 gives 15 to 20 and 4 gives 21 to
// 32. A choice from 5 up is used as it is, without a draw, and must not pass 32, the last table
// row.
void choose_scale(Engine& e) {
    int32_t scale = e.controls.scale_choice;
    if (scale < 5) {
        const uint32_t s = rng_next(e);
        switch (scale) {
            case 0: scale = 5 + static_cast<int32_t>(s % 10u); break;
            case 1: scale = 15 + static_cast<int32_t>(s % 6u); break;
            case 2:
                scale = 5 + static_cast<int32_t>(s % 34u);
                // 33 to 38 fold back onto 15 to 20, which makes those six scales about twice as
                // likely as the others.
                if (scale > 32) scale -= 18;
                break;
            case 3:
                scale = 5 + static_cast<int32_t>(s % 22u);
                // 21 to 26 fold onto 15 to 20 too, so this choice stays within the temperament
                // scales.
                if (scale > 20) scale -= 6;
                break;
            default: scale = 21 + static_cast<int32_t>(s % 12u); break;
        }
    }
    e.scale.scale = scale;
    const int8_t* degrees = kDegreeTable[scale - 5];
    for (int d = 1; d <= 6; ++d) {
        e.scale.scale_ratios[d] = scale < 21
                                      ? temperament_ratios[e.tuning.temperament][degrees[d - 1]]
                                      : tone17_ratios[degrees[d - 1]];
    }
    checkpoint(e, "choose_scale");
}

}  // namespace tavix
