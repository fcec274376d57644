// A voice's wavetable inputs over a run, read in a pass ahead of its sample pass.
#pragma once

#include "synth/sample_clock.h"

namespace tavix {

// Each input depends only on the voice's reading position, which moves on by the voice's speed,
// so in a pass of their own the processor overlaps many samples' table reads, which in the
// sample pass would wait behind the voice's filter chain. A voice that sounds can fall silent
// within a run but not start, so the samples it sounds are the run's first ones: the pass
// reads for all n, and `finish` gives the reading position those samples leave.
//
// `read` is the voice's own input of one sample: it reads at the position it is given and
// moves that position on by one sample.
template <typename Input, typename Position>
struct InputsAhead {
    Input in[kMaxRun];
    Position start;
    Position end;

    template <typename Read>
    [[gnu::always_inline]] void read_run(Position position, int n, Read read) {
        start = position;
        for (int k = 0; k < n; ++k) in[k] = read(position);
        end = position;
    }

    template <typename Read>
    [[gnu::always_inline]] Position finish(int sounded, int n, Read read) const {
        if (sounded == n) return end;
        Position position = start;
        for (int k = 0; k < sounded; ++k) read(position);
        return position;
    }
};

}  // namespace tavix
