/*
 * Chooses the folder for recordings and builds their file names. `music_folder` finds the home
 * folder, reads the user-dirs.dirs file if there is one, and has `music_dir_from_user_dirs` pick
 * the music setting out of its text; without a usable setting it falls back to a folder under
 * home. Nothing here creates or checks the chosen folder.
 */
#include "platform/recording_place.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace tavix {

namespace {

// The quoted value after `name=` on a line of the file, with its backslash escapes undone;
// false when the line does not set `name` that way.
bool quoted_value(std::string_view line, std::string_view name, std::string& value) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.substr(0, name.size()) != name) return false;
    line.remove_prefix(name.size());
    // The equals sign and the quote must follow the name at once, so a longer name that merely
    // begins with `name` is refused here.
    if (line.substr(0, 2) != "=\"") return false;
    line.remove_prefix(2);
    value.clear();
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') return true;
        // A backslash makes the next character literal, so `a\"b` yields `a"b` and the value goes
        // on.
        if (line[i] == '\\' && i + 1 < line.size()) ++i;
        value += line[i];
    }
    return false;  // no closing quote
}

// An empty HOME counts as unset, and the password database is asked instead.
std::string home_folder() {
    const char* home = std::getenv("HOME");
    if (home && *home) return home;
    const passwd* pw = getpwuid(getuid());
    return pw && pw->pw_dir ? pw->pw_dir : "";
}

}  // namespace

std::string music_dir_from_user_dirs(std::string_view text, std::string_view home) {
    std::string found;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        // The last line may lack its newline.
        if (end == std::string_view::npos) end = text.size();
        std::string value;
        // The last setting counts, as when the file is read by a shell.
        if (quoted_value(text.substr(at, end - at), "XDG_MUSIC_DIR", value)) {
            // `$HOME` must be the whole value or be followed by a slash. With home "/home/u",
            // "$HOME/Music" becomes "/home/u/Music", while "$HOMER/x" is ignored and an earlier
            // setting stays.
            if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) {
                found = std::string(home) + value.substr(5);
            } else if (!value.empty() && value[0] == '/') {
                found = value;
            }
        }
        at = end + 1;
    }
    while (found.size() > 1 && found.back() == '/') found.pop_back();
    // Both sides lose their trailing slashes before they are compared, so "$HOME/" is still
    // recognised as the home folder. A lone "/" is kept.
    std::string bare_home(home);
    while (bare_home.size() > 1 && bare_home.back() == '/') bare_home.pop_back();
    // A music folder set to the home folder means the user has none.
    if (found == bare_home) return "";
    return found;
}

std::string music_folder() {
    const std::string home = home_folder();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string dirs_file;
    // A relative XDG_CONFIG_HOME is ignored, as if it were not set.
    if (config && config[0] == '/') {
        dirs_file = std::string(config) + "/user-dirs.dirs";
    } else if (!home.empty()) {
        dirs_file = home + "/.config/user-dirs.dirs";
    }
    if (!dirs_file.empty()) {
        std::ifstream f(dirs_file);
        if (f) {
            std::stringstream text;
            text << f.rdbuf();
            const std::string named = music_dir_from_user_dirs(text.str(), home);
            if (!named.empty()) return named;
        }
    }
    if (home.empty()) return "";
    return home + "/Music";
}

// `tm` counts years from 1900 and months from 0, so 127 and 0 print as 2027-01. The code is
// inserted as given, so it must be fit for a file name: a slash in it would change the path.
std::string recording_file_name(const std::tm& when, std::string_view code, int copy) {
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "tavix %04d-%02d-%02d %02d-%02d-%02d", when.tm_year + 1900,
                  when.tm_mon + 1, when.tm_mday, when.tm_hour, when.tm_min, when.tm_sec);
    std::string name(stamp);
    if (!code.empty()) {
        name += ' ';
        name += code;
    }
    if (copy > 1) name += "-" + std::to_string(copy);
    return name + ".flac";
}

}  // namespace tavix
