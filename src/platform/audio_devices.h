// The audio drivers and output devices SDL offers, for choosing where the sound goes.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace tavix {

// The drivers built into SDL, in SDL's order of preference.
std::vector<std::string> audio_driver_names();

// Starts SDL's audio with `driver` (empty: SDL's own choice, which the SDL_AUDIODRIVER
// environment variable may set). An unknown or failing driver gives false and a one-line
// message in `error`.
bool start_audio_driver(const std::string& driver, std::string& error);

// The output devices of the running driver, and the default's name when the driver tells it.
std::vector<std::string> output_device_names();
std::string default_output_name();

// Checks a device name against the running driver's list; false with a one-line message naming
// the valid names.
bool check_output_device(const std::string& device, std::string& error);

// Prints the drivers (the one in use marked) and the running driver's outputs (the default
// marked), one per line. Returns the exit status.
int print_audio_devices(const std::string& driver, std::FILE* out);

}  // namespace tavix
