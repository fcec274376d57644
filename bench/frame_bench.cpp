// One frame of the window: the tick (clear, animation with its largest rings, pointer) and the
// panel drawn over it. It must stay well under the 10 ms frame period.
#include <benchmark/benchmark.h>

#include <memory>

#include "engine/engine.h"
#include "ui/back_buffer.h"
#include "ui/frame.h"
#include "ui/panel.h"
#include "ui/player_state.h"
#include "ui/visualiser.h"
#ifdef TAVIX_BENCH_FONT
#include "platform/panel_font.h"
#endif

namespace {

class FixedCursor : public tavix::CursorSource {
public:
    void sample_cursor(int& x, int& y) override {
        x = 200;
        y = 180;
    }
};

// Without the platform's font the text is only laid out.
class NoText : public tavix::TextPainter {
public:
    void draw_text(tavix::BackBuffer&, int, int, std::string_view, uint32_t) override {}
};

// The panel's text: the platform's font where the benchmark is built with it.
#ifdef TAVIX_BENCH_FONT
using BenchText = tavix::PanelFont;
bool open_text(benchmark::State& state, BenchText& text) {
    std::string error;
    if (text.open(error)) return true;
    state.SkipWithError(error.c_str());
    return false;
}
#else
using BenchText = NoText;
bool open_text(benchmark::State&, BenchText&) { return true; }
#endif

void BM_Frame(benchmark::State& state) {
    auto e = tavix::make_engine();
    auto b = std::make_unique<tavix::BackBuffer>();
    tavix::PlayerState player;
    tavix::retarget_visuals_song(player.visuals, 987654321u);
    tavix::retarget_visuals_section(player.visuals, 987654321u);
    // The last section of a song, early in it: the song ring and the section wave both cross
    // the window, and the kick ring is at full size.
    e->section.section_state = 0;
    e->render.section_phase = 0.55f;
    e->kick.kick_env = 1.0;
    player.panel.meter_info_frames = 1 << 30;
    player.panel.key_info_frames = 1 << 30;
    FixedCursor cursor;
    BenchText text;
    if (!open_text(state, text)) return;
    for (auto _ : state) {
        tavix::frame_tick(*e, player, *b, cursor);
        tavix::panel_paint(*e, player.panel, *b, text);
        benchmark::DoNotOptimize(b->pixels);
    }
}
BENCHMARK(BM_Frame)->Unit(benchmark::kMicrosecond);

// A quieter frame, as most of them are: the main ring, the pointer over the window, the panel.
void BM_FrameQuiet(benchmark::State& state) {
    auto e = tavix::make_engine();
    auto b = std::make_unique<tavix::BackBuffer>();
    tavix::PlayerState player;
    tavix::retarget_visuals_song(player.visuals, 987654321u);
    tavix::retarget_visuals_section(player.visuals, 987654321u);
    e->section.section_state = 1;
    e->render.section_phase = 0.8f;
    FixedCursor cursor;
    BenchText text;
    if (!open_text(state, text)) return;
    auto changed = std::make_unique<tavix::ChangedRects>();
    for (auto _ : state) {
        tavix::frame_tick(*e, player, *b, cursor);
        tavix::panel_paint(*e, player.panel, *b, text);
        tavix::take_changed_rects(*b, *changed);
        benchmark::DoNotOptimize(changed->copy_count);
        benchmark::DoNotOptimize(b->pixels);
    }
}
BENCHMARK(BM_FrameQuiet)->Unit(benchmark::kMicrosecond);

}  // namespace
