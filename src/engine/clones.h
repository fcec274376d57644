// The hot loops, the render runs and the spectrum's transform, are compiled twice: for every
// processor of the target, and on x86-64 for those with AVX2, whose VEX encoding (three
// operands, no false dependency on a register's upper part) runs the same program faster and
// holds four doubles in one register. The loader picks the copy for the processor when the
// program starts. Both give the same samples: nothing contracts into fused multiply-adds and
// nothing is vectorised by the compiler, so every operation rounds as written, and the
// four-lane code does in each lane the scalar program's operations. What a run calls without
// inlining it is compiled once, for every processor, so no wide instruction reaches the other
// copy. This is the one way the program chooses code by processor.
#pragma once

#if defined(TAVIX_RENDER_CLONES)
#define TAVIX_CLONED __attribute__((target_clones("default", "avx2")))
#else
#define TAVIX_CLONED
#endif
#define TAVIX_RENDER_RUN TAVIX_CLONED
