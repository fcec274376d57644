// `tavix stream`: the endless music in real time to an Icecast server, as a source.
#pragma once
#include <string>
#include <string_view>

#include "cli/radio_codec.h"
#include "cli/song_input.h"

namespace tavix::cli {

// Where the stream goes: icecast://USER@HOST:PORT/MOUNT or http://USER@HOST:PORT/MOUNT, the user
// and the port optional (source, 8000).
struct StationUrl {
    std::string user = "source";
    std::string host;
    int port = 8000;
    std::string mount;
};

// False with a one-line message for anything else, and for a URL with a password in it (a
// command line is seen by every user of the machine).
bool parse_station_url(std::string_view text, StationUrl& out, std::string& error);

// The source password: the first line of `file` when one is named, or else the environment's
// TAVIX_STREAM_PASSWORD. False with a message when neither gives one.
bool read_station_password(const std::string* file, std::string& out, std::string& error);

struct StationOptions {
    StationUrl url;
    std::string password;
    RadioCodec codec = RadioCodec::vorbis;
    int kbps = 128;
};

// What a listener sees as the title of the song of `code`.
std::string station_title(const std::string& code);

// Plays the song on, in real time, into the server until SIGINT, SIGTERM or SIGHUP (then 0).
// Rendering and encoding keep the clock in this thread; another sends, through a queue of a
// few seconds that drops its oldest data when the server falls behind. A lost server is tried
// again with a growing wait (up to 5 s) while the music goes on, and on its return the stream
// begins again where the music is. Song lines go to standard output, the server's comings and
// goings to standard error. 2 with `error` when the encoder cannot start.
int run_station(const SongInput& in, const StationOptions& options, std::string& error);

}  // namespace tavix::cli
