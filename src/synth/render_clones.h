// The render runs are compiled twice: for every x86-64 processor, and for those with AVX2,
// whose VEX encoding (three operands, no false dependency on a register's upper part) runs the
// same scalar program faster. The loader picks the copy for the processor when the program
// starts. Both give the same samples: nothing contracts into fused multiply-adds and nothing is
// vectorised, so every operation rounds as written. What a run calls without inlining it is
// compiled once, for every processor, so no wide instruction reaches the other copy. The one
// exception is the filters' tan over an array (filter_tan_run), whose copy for processors with
// AVX2 and fused multiply-adds finds two exact errors with the latter: the same bits.
#pragma once

#if defined(TAVIX_RENDER_CLONES)
#define TAVIX_RENDER_RUN __attribute__((target_clones("default", "avx2")))
#else
#define TAVIX_RENDER_RUN
#endif
