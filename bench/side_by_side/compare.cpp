// compare A.so B.so SECONDS [STATE]: renders the same song with two builds of the engine in one
// process, a buffer at a time by turns (the order swapped every buffer), and reports each one's
// thread CPU time. Whatever slows the machine down within a few milliseconds slows both alike,
// so the ratio holds to a few tenths of a percent where separate runs differ by several percent.
// The outputs are compared too: a build that renders other bytes shows in the last figure.
#include <dlfcn.h>
#include <time.h>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <vector>
#include <algorithm>
using Start = void (*)(uint32_t);
using Buf = uint32_t (*)();
static double now() { timespec t; clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t); return t.tv_sec + t.tv_nsec * 1e-9; }
int main(int argc, char** argv) {
    if (argc < 4) { std::fprintf(stderr, "usage: compare A.so B.so SECONDS [STATE]\n"); return 2; }
    void* a = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!a) { std::fprintf(stderr, "%s\n", dlerror()); return 1; }
    void* b = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
    if (!b) { std::fprintf(stderr, "%s\n", dlerror()); return 1; }
    const double seconds = std::atof(argv[3]);
    const uint32_t state = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 4294965948u;
    Start sa = (Start)dlsym(a, "ab_start"), sb = (Start)dlsym(b, "ab_start");
    Buf ba = (Buf)dlsym(a, "ab_buffer"), bb = (Buf)dlsym(b, "ab_buffer");
    sa(state); sb(state);
    const int n = (int)(seconds * 44100 / 4096);
    double ta = 0, tb = 0; int differ = 0;
    std::vector<double> r;
    for (int i = 0; i < n; ++i) {
        double t0, t1, t2; uint32_t ha, hb;
        if (i % 2 == 0) { t0 = now(); ha = ba(); t1 = now(); hb = bb(); t2 = now(); ta += t1 - t0; tb += t2 - t1; r.push_back((t1 - t0) / (t2 - t1)); }
        else { t0 = now(); hb = bb(); t1 = now(); ha = ba(); t2 = now(); tb += t1 - t0; ta += t2 - t1; r.push_back((t2 - t1) / (t1 - t0)); }
        differ += ha != hb;
    }
    std::sort(r.begin(), r.end());
    std::printf("A %.3f s  B %.3f s  B speed over A: total %.4f  median buffer %.4f  (%d buffers, %d differ)\n", ta, tb, ta / tb, r[r.size() / 2], n, differ);
}
