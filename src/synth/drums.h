// The drum voices: kick, tom and perc resonators, and the snare, hat and clap sample players.
#pragma once
#include <cstdint>

namespace tavix {

struct Engine;

struct KickVoice {
    double kick_env = 0.0;  // amplitude envelope, also drawn by the visualiser
};
struct TomVoice {};
struct PercVoice {};
struct SnareVoice {};
struct HatVoice {};
struct ClapVoice {};

// Start-up values of the drum records (the last indices of the sample tables).
void init_drums(Engine& e);

// Per-sample stages, in the order the render loop runs them.
void render_kick(Engine& e);
void render_snare(Engine& e);
void render_hat(Engine& e);
void render_perc_curve(Engine& e);
void render_perc(Engine& e);
void render_clap(Engine& e);

}  // namespace tavix
