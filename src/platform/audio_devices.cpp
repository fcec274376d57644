/*
 * Lists SDL's audio drivers and outputs, starts a driver and checks an output name against the
 * running one. The device queries depend on a running driver, so start_audio_driver has to succeed
 * before them. print_audio_devices makes the whole round itself and shuts the audio down again,
 * while other callers of start_audio_driver keep it running.
 */
#include "platform/audio_devices.h"

#include <SDL.h>

namespace tavix {

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const std::string& n : names) {
        if (!s.empty()) s += ", ";
        s += "'" + n + "'";
    }
    return s.empty() ? "none" : s;
}

}  // namespace

std::vector<std::string> audio_driver_names() {
    std::vector<std::string> names;
    const int n = SDL_GetNumAudioDrivers();
    for (int i = 0; i < n; ++i) names.emplace_back(SDL_GetAudioDriver(i));
    return names;
}

// Each success adds one use of SDL's audio subsystem, to be given back by a matching quit. The
// hints come first because SDL consults them as it starts its audio.
bool start_audio_driver(const std::string& driver, std::string& error) {
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "tavix");
    if (!driver.empty()) {
        bool known = false;
        for (const std::string& n : audio_driver_names()) known = known || n == driver;
        if (!known) {
            error = "unknown audio driver '" + driver + "' (drivers: " + joined(audio_driver_names()) + ")";
            return false;
        }
        SDL_SetHint(SDL_HINT_AUDIODRIVER, driver.c_str());
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = driver.empty() ? std::string("no audio driver could be started: ") + SDL_GetError()
                               : "audio driver '" + driver + "' could not be started: " + SDL_GetError();
        return false;
    }
    return true;
}

std::vector<std::string> output_device_names() {
    std::vector<std::string> names;
    // SDL gives -1 when it cannot list the devices; the loop then does not run and the list stays
    // empty. The 0 asks for outputs, not capture devices.
    const int n = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < n; ++i) {
        const char* name = SDL_GetAudioDeviceName(i, 0);
        if (name) names.emplace_back(name);
    }
    return names;
}

std::string default_output_name() {
    char* name = nullptr;
    SDL_AudioSpec format{};
    // Some drivers cannot tell their default, and the name may be null even on success; both give
    // an empty string. SDL allocates the name, so it is copied and then freed.
    if (SDL_GetDefaultAudioInfo(&name, &format, 0) != 0 || !name) return std::string();
    std::string s(name);
    SDL_free(name);
    return s;
}

bool check_output_device(const std::string& device, std::string& error) {
    const std::vector<std::string> names = output_device_names();
    for (const std::string& n : names) {
        if (n == device) return true;
    }
    // With an empty device list every name ends here, and the message says "devices: none".
    error = "unknown audio device '" + device + "' for driver '" +
            (SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "none") +
            "' (devices: " + joined(names) + ")";
    return false;
}

int print_audio_devices(const std::string& driver, std::FILE* out) {
    std::string error;
    if (!start_audio_driver(driver, error)) {
        std::fprintf(stderr, "tavix: %s\n", error.c_str());
        return 2;
    }
    const std::string current = SDL_GetCurrentAudioDriver() ? SDL_GetCurrentAudioDriver() : "";
    std::fprintf(out, "audio drivers (* in use):\n");
    for (const std::string& n : audio_driver_names()) {
        std::fprintf(out, "%s %s\n", n == current ? "*" : " ", n.c_str());
    }
    const std::vector<std::string> devices = output_device_names();
    std::string def = default_output_name();
    // A driver with a single output plays everything on it.
    if (def.empty() && devices.size() == 1) def = devices[0];
    std::fprintf(out, "output devices of %s (* default):\n", current.c_str());
    bool marked = false;
    for (const std::string& d : devices) {
        // Only the first match gets the star: with outputs A, B, B and default B, the second line
        // is marked and the third is not.
        const bool is_default = !marked && d == def;
        marked = marked || is_default;
        std::fprintf(out, "%s %s\n", is_default ? "*" : " ", d.c_str());
    }
    if (!marked) std::fprintf(out, "* (the system's default output)\n");
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
}

}  // namespace tavix
