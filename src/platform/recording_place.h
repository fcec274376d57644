// Where the player's recordings go and what they are called.
#pragma once
#include <ctime>
#include <string>
#include <string_view>

namespace tavix {

// The music folder named by a user-dirs.dirs file's text (XDG_MUSIC_DIR="$HOME/..." or an
// absolute path), or empty when it names none or names the home folder itself.
std::string music_dir_from_user_dirs(std::string_view text, std::string_view home);

// The user's music folder: the one $XDG_CONFIG_HOME/user-dirs.dirs (by default
// ~/.config/user-dirs.dirs) names, else ~/Music. Empty when no home folder is known.
std::string music_folder();

// "tavix 2027-01-03 16-40-12 CODE.flac" for the local time `when`; without a code (no song yet)
// the date and time alone; `copy` 2 and up adds "-2", "-3", ... before the extension.
std::string recording_file_name(const std::tm& when, std::string_view code, int copy = 1);

}  // namespace tavix
