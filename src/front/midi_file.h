// A Standard MIDI File (type 1) of the mapper's messages: a first track with the tempo map, the
// time signatures, a marker at every song and section start and each song's code, then a track
// per voice.
//
// A step is a sixteenth note of kStepTicks ticks. Each bar's tempo is chosen so that its ticks
// end where the bar really ends (a tempo change is written only when keeping the tempo would
// miss by more than kTempoSlackMicros), and every message is placed by the tempo map written,
// so a reader finds it within half a tick of its sample; swing moves the notes, not the tempo.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "front/midi_events.h"

namespace tavix::midi {

// 7680 ticks a quarter: half a tick is below a millisecond at the slowest tempo (a step of
// 141795 samples) and a step is a whole 1920 ticks.
inline constexpr int kTicksPerQuarter = 7680;
inline constexpr int kStepTicks = kTicksPerQuarter / 4;
inline constexpr double kTempoSlackMicros = 500.0;
// A new tempo is the mean over at most this many bars ahead.
inline constexpr size_t kTempoBars = 8;

struct SongText {
    int32_t song = 0;  // the song count of a Kind::song message
    std::string code;  // its song code
};

// The file's bytes. `messages` in time order; `end` is the sample the file ends at.
std::vector<uint8_t> midi_file_bytes(const std::vector<Message>& messages,
                                     const std::vector<SongText>& songs, uint64_t end);

// A bar's time signature for `steps` sixteenths: quarters when they divide, else eighths,
// else sixteenths. `denominator_log2` as the file stores it.
void time_signature(int32_t steps, int32_t& numerator, int32_t& denominator_log2);

}  // namespace tavix::midi
