/*
 * Rewrites CLI11's parse errors as one-line messages and suggests the name a misspelt word was
 * probably meant to be. parse_error_message tells the kind of error by its type, then searches the
 * command for the word or option at fault. For an unknown word, the declared names go through
 * nearest_name, which ranks them by edit_distance. What fits no case keeps CLI11's own text.
 */
#include "cli/usage.h"

#include <algorithm>

#include "cli/numbers.h"

namespace tavix::cli {

// d[i][j] is the cost of turning the first i characters of a into the first j of b, so row 0 and
// column 0 are plain insertions and deletions and the last cell is the answer.
int edit_distance(std::string_view a, std::string_view b) {
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1));
    for (size_t i = 0; i <= n; ++i) d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= m; ++j) d[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= n; ++i) {
        for (size_t j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            // The last two characters are swapped: "ab" to "ba" costs d[0][0] + 1 = 1 here,
            // against 2 for two substitutions.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[n][m];
}

std::string nearest_name(std::string_view typed, const std::vector<std::string>& names) {
    const auto bare = [](std::string_view s) {
        while (!s.empty() && s.front() == '-') s.remove_prefix(1);
        return s;
    };
    // Dashes are left out on both sides, so "-seconds" is at distance 0 from "--seconds"; the name
    // returned keeps its own dashes.
    const std::string_view t = bare(typed);
    std::string best;
    int best_distance = 0;
    for (const std::string& name : names) {
        const std::string_view b = bare(name);
        // The length counts without dashes: "--seed" has 4 characters and allows one edit,
        // "--tempo" has 5 and allows two.
        const int allowed = b.size() <= 4 ? 1 : 2;
        const int d = edit_distance(t, b);
        // The strict comparison keeps the earlier of two equally near names.
        if (d <= allowed && (best.empty() || d < best_distance)) {
            best = name;
            best_distance = d;
        }
    }
    return best;
}

std::vector<std::string> command_names(const CLI::App& app) {
    std::vector<std::string> names;
    // The accept-all filter asks for the declared subcommands; without a filter CLI11 returns just
    // those it has parsed.
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; })) {
        names.push_back(sub->get_name());
    }
    return names;
}

std::vector<std::string> option_names(const CLI::App& cmd) {
    std::vector<std::string> names;
    for (const CLI::Option* o : cmd.get_options()) {
        // CLI11 holds long names without their dashes. An option with a short name alone adds
        // nothing.
        for (const std::string& l : o->get_lnames()) names.push_back("--" + l);
    }
    return names;
}

namespace {

std::string joined(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
}

std::string help_hint(const CLI::App& app, const CLI::App& cmd) {
    return &cmd == &app ? "see 'tavix help'" : "see 'tavix help " + cmd.get_name() + "'";
}

// The option a message of CLI11 starts with ("--seconds: ..."), or null.
const CLI::Option* named_option(const CLI::App& cmd, const std::string& what) {
    const size_t colon = what.find(':');
    if (colon == std::string::npos) return nullptr;
    const std::string name = what.substr(0, colon);
    for (const CLI::Option* o : cmd.get_options()) {
        if (o->check_name(name)) return o;
    }
    return nullptr;
}

}  // namespace

std::string unknown_command(const CLI::App& app, const std::string& typed) {
    const std::vector<std::string> commands = command_names(app);
    const std::string near = nearest_name(typed, commands);
    return "unknown command " + quote_value(typed) +
           (near.empty() ? " (commands: " + joined(commands) + ")"
                         : " (did you mean " + near + "?)");
}

std::string parse_error_message(const CLI::App& app, const CLI::App& cmd,
                                const CLI::ParseError& e) {
    const std::string what = e.what();
    if (dynamic_cast<const CLI::ExtrasError*>(&e)) {
        std::vector<std::string> extra = cmd.remaining();
        if (extra.empty()) extra = app.remaining();
        // An option is named first when there is one: a value after it is the option's.
        auto first = std::find_if(extra.begin(), extra.end(),
                                  [](const std::string& s) { return s.size() > 1 && s[0] == '-'; });
        // With no option among the leftovers the first one is named; if the list is empty, `first`
        // stays at the end and `typed` becomes "".
        if (first == extra.end()) first = extra.begin();
        const std::string typed = first == extra.end() ? "" : *first;
        if (!typed.empty() && typed[0] == '-') {
            // "--secnds=5" is looked up as "--secnds"; without a "=" find gives npos and the whole
            // text stays.
            const std::string name = typed.substr(0, typed.find('='));
            const std::string near = nearest_name(name, option_names(cmd));
            return "unknown option " + quote_value(name) +
                   (near.empty() ? " (" + help_hint(app, cmd) + ")"
                                 : " (did you mean " + near + "?)");
        }
        if (&cmd == &app) return unknown_command(app, typed);
        return "unexpected argument " + quote_value(typed) + " (" + help_hint(app, cmd) + ")";
    }
    if (dynamic_cast<const CLI::RequiredError*>(&e)) {
        // Reports the first required option without a value. If there is none, the error falls
        // through to CLI11's own text at the end.
        for (const CLI::Option* o : cmd.get_options()) {
            if (o->get_required() && o->count() == 0) {
                return o->get_name() + ": expected the " + o->get_description() + ", got nothing";
            }
        }
    }
    if (dynamic_cast<const CLI::ArgumentMismatch*>(&e)) {
        if (const CLI::Option* o = named_option(cmd, what)) {
            const std::string name = o->get_name();
            // The case is told by CLI11's wording: if the library changed that text, a repeated
            // option would be reported as lacking a value.
            if (what.find("At Most") != std::string::npos) {
                return name + ": expected once, given " + std::to_string(o->count()) + " times";
            }
            return name + ": expected a value (" + o->get_type_name() + "), got nothing";
        }
    }
    return what;
}

}  // namespace tavix::cli
