/*
 * Turns one random draw into the complete settings of a modulated delay, once for the lead and
 * once for the chord. The draw modulo 5 selects the delay type, and further remainders of the same
 * number set base time, LFO rate, depth, feedback and spread within that type's ranges. Both entry
 * points share this calculation and differ in their depth scales and in the voice that receives
 * the result, which they also switch on.
 */
#include "design/mod_delay_design.h"

#include "engine/engine.h"

namespace tavix {

namespace {

// The depth scales of the four delay types, the only difference between the two delays.
struct DepthScales {
    double flanger_wide;  // type 1
    double chorus;        // type 2
    double chorus_deep;   // type 3
    double flanger;       // types 0 and 4
};

// base is in samples and lfo_inc in sine-table positions per sample; spread stays within 0..511.
struct DelayDesign {
    uint16_t base;
    float lfo_inc;
    float depth;
    float feedback;
    int32_t spread;
};

// (v * scale)^2 + offset, the base v * scale held as a float.
inline double squared_plus(uint32_t v, double scale, double offset) {
    // Rounding to float comes before the squaring, which is done in double; squaring the unrounded
    // product would give slightly different settings. v = 50 with scale 0.014 and offset 0.1 gives
    // 0.7 * 0.7 + 0.1 = 0.59.
    const float x = static_cast<float>(v * scale);
    return static_cast<double>(x) * x + offset;
}

// Everything from one drawn value: a flanger, a chorus or a short doubling echo.
DelayDesign design_delay(uint32_t r, const DepthScales& a) {
    uint32_t tenth_ms = 0;
    double rate = 0.0;
    DelayDesign d{};
    switch (r % 5u) {
        case 1:
            tenth_ms = r % 97u + 50u;
            rate = squared_plus(r % 89u, 0.014, 0.1);
            d.depth = static_cast<float>(squared_plus(r % 121u, a.flanger_wide, 0.1));
            d.feedback = static_cast<float>((r % 181u) * 0.01 - 0.9);
            break;
        case 2:
            tenth_ms = r % 121u + 140u;
            rate = squared_plus(r % 89u, 0.03, 0.6);
            // Linear without an offset, so the depth can be zero here and in type 3, whereas the
            // squared forms of the other types stay at about 0.1 or more.
            d.depth = static_cast<float>((r % 191u) * a.chorus);
            d.feedback = static_cast<float>((r % 177u) * 0.01 - 0.88);
            break;
        case 3:
            tenth_ms = r % 131u + 290u;
            rate = squared_plus(r % 89u, 0.035, 0.6);
            d.depth = static_cast<float>((r % 111u) * a.chorus_deep);
            d.feedback = static_cast<float>((r % 171u) * 0.01 - 0.85);
            break;
        // Remainders 0 and 4 both land here, so this shortest delay, 13 to 304 samples, takes two
        // of the five cases.
        default:
            tenth_ms = r % 67u + 3u;
            rate = squared_plus(r % 99u, 0.011, 0.032);
            d.depth = static_cast<float>(squared_plus(r % 147u, a.flanger, 0.1));
            d.feedback = static_cast<float>((r % 181u) * 0.01 - 0.9);
            break;
    }
    d.base = static_cast<uint16_t>(
        static_cast<int32_t>(tenth_ms * 44100.0 * static_cast<double>(9.99999975e-05f)));
    // Each type adds a positive offset to its rate, so the division by rate is never by zero. 1 Hz
    // gives about 0.0116 positions per sample.
    d.lfo_inc = static_cast<float>(512.0 / (44100.0 / rate));
    const uint32_t s = r % 691u;
    // Remainders 512..690 fold to 0, so about a quarter of them (180 of 691, counting 0 itself)
    // give no spread.
    d.spread = s <= 511u ? static_cast<int32_t>(s) : 0;
    return d;
}

}  // namespace

void design_lead_delay(Engine& e) {
    static constexpr DepthScales kLead{0.0097, 0.00285, 0.00097, 0.0098};
    const DelayDesign d = design_delay(rng_next(e), kLead);
    LeadVoice& v = e.lead;
    v.lead_delay_base = d.base;
    v.lead_delay_lfo_inc = d.lfo_inc;
    v.lead_delay_depth = d.depth;
    v.lead_delay_feedback = d.feedback;
    v.lead_delay_spread = d.spread;
    v.lead_delay_on = 1;
    checkpoint(e, "design_lead_delay");
}

void design_chord_delay(Engine& e) {
    static constexpr DepthScales kChord{0.0095, 0.0026, 0.00096, 0.0097};
    const DelayDesign d = design_delay(rng_next(e), kChord);
    ChordVoice& v = e.chord;
    v.chord_delay_base = d.base;
    v.chord_delay_lfo_inc = d.lfo_inc;
    v.chord_delay_depth = d.depth;
    v.chord_delay_feedback = d.feedback;
    v.chord_delay_spread = d.spread;
    v.chord_delay_on = 1;
    checkpoint(e, "design_chord_delay");
}

}  // namespace tavix
