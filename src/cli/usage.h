// The command line's own refusals (an unknown command or option, a missing value) in the shape
// of every other message, with the nearest name offered for a misspelt one; `tavix help`.
#pragma once
#include <CLI/CLI.hpp>
#include <string>
#include <string_view>
#include <vector>

namespace tavix::cli {

// The optimal-string-alignment distance: insertions, deletions, substitutions and swaps of two
// neighbours, one each.
int edit_distance(std::string_view a, std::string_view b);

// The name in `names` nearest to `typed`, or "" when none is near enough to be a slip (two
// edits, one for names of up to four characters).
std::string nearest_name(std::string_view typed, const std::vector<std::string>& names);

// The subcommand names of `app`, and the long option names ("--seconds") of `cmd`.
std::vector<std::string> command_names(const CLI::App& app);
std::vector<std::string> option_names(const CLI::App& cmd);

// "unknown command "TYPED" (did you mean NAME?)", or with the list of commands.
std::string unknown_command(const CLI::App& app, const std::string& typed);

// The message for a refusal of CLI11's parser, without the "tavix COMMAND: " that goes before
// it. `cmd` is the subcommand that was being read (or the app itself).
std::string parse_error_message(const CLI::App& app, const CLI::App& cmd, const CLI::ParseError& e);

}  // namespace tavix::cli
