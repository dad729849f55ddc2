/*
 * Shapes the parser's help text in two parts. ArrangeHelp gives the options their groups, value
 * labels and footer, and installs a formatter; when help is asked for, that formatter reads those
 * settings back and prints the groups in a fixed order. The two meet in the group names, which
 * must be spelled alike in GroupOrder and in the table of ArrangeHelp.
 */
#include "Help.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>

namespace nax {

namespace {

// The groups of the help, in this order; an option without one of them
// would fall into the parser's "Options" after them.
const char* const GroupOrder[] = {"Conversion", "Batch", "Output", "Information"};

// Only the label of an option's value: what it excludes is for the parser
// to say when it is broken, not for every line of the help. The groups come
// in a fixed order, not in the order of the options' first appearance.
class THelpFormatter : public CLI::Formatter {
public:
    // Returns what follows an option's name. The text set through option_text wins over the type's
    // name, so "-j" with the label "N" is shown as "-j N".
    std::string make_option_opts(const CLI::Option* option) const override
    {
        // A type size of 0 marks a flag, which takes no value and so gets no label.
        if (option->get_type_size() == 0)
            return {};
        std::string label = option->get_option_text();
        if (label.empty())
            label = option->get_type_name();
        // This maximum is CLI11's mark for an unlimited number of values; a label "FILE" then
        // becomes "FILE ...".
        if (option->get_expected_max() == CLI::detail::expected_max_vector_size)
            label += " ...";
        return " " + label;
    }

    // Replaces the stock layout as a whole, so a section appears here only if it is named in this
    // sum. The footer comes last, after a blank line.
    std::string make_help(const CLI::App* app, std::string name, CLI::AppFormatMode) const override
    {
        return make_description(app) + make_usage(app, name) + make_positionals(app) + Groups(app) + "\n" +
               make_footer(app);
    }

private:
    // Starts from the fixed order and appends the groups it does not know. If the app has
    // "Options" and "Batch", the list is Conversion, Batch, Output, Information, Options, and
    // groups without options are then passed over.
    std::string Groups(const CLI::App* app) const
    {
        std::vector<std::string> groups(std::begin(GroupOrder), std::end(GroupOrder));
        for (const std::string& group : app->get_groups())
            if (std::find(groups.begin(), groups.end(), group) == groups.end())
                groups.push_back(group);
        std::string out;
        for (const std::string& group : groups) {
            // Positional arguments are left out because make_positionals has listed them already.
            std::vector<const CLI::Option*> options = app->get_options(
                [&group](const CLI::Option* option) { return option->get_group() == group && option->nonpositional(); });
            // CLI11 hides options whose group name is empty, and this test keeps that convention.
            if (!group.empty() && !options.empty())
                out += make_group(group, false, options);
        }
        return out;
    }
};

} // namespace

// Options are looked up by name, so this has to run after they are added; one added later keeps
// the parser's default group and label.
void ArrangeHelp(CLI::App& app)
{
    app.formatter(std::make_shared<THelpFormatter>());
    const std::pair<const char*, const char*> groups[] = {
        {"--bits", "Conversion"},      {"--mono", "Conversion"},      {"--flac", "Conversion"},
        {"--adaptive", "Conversion"},  {"--salvage", "Conversion"},
        {"--encode", "Batch"},         {"-r", "Batch"},               {"-f", "Batch"},
        {"-n", "Batch"},               {"-j", "Batch"},               {"-o", "Output"},
        {"--output-dir", "Output"},    {"-q", "Output"},              {"--info", "Information"},
        {"--check", "Information"},    {"--json", "Information"},     {"--help", "Information"},
        {"--version", "Information"},
    };
    // The lookup gives null for a name the app does not have, and the entry is skipped. The
    // reverse is just as quiet: an option missing from the table keeps its old group and may end
    // up below the four known ones.
    for (const auto& [name, group] : groups)
        if (CLI::Option* option = app.get_option_no_throw(name))
            option->group(group);
    const std::pair<const char*, const char*> labels[] = {
        {"--bits", "8|16"}, {"-j", "N"}, {"-o", "FILE"}, {"--output-dir", "DIR"}, {"files", "FILE|DIR"},
    };
    // A label changes the help alone, not what the parser accepts, so "8|16" has to be kept in
    // step with the check on the option itself. "files" has no dashes because it names a
    // positional argument.
    for (const auto& [name, label] : labels)
        if (CLI::Option* option = app.get_option_no_throw(name))
            option->option_text(label);
    // The line breaks are set by hand, and adjacent literals join without a space, so each piece
    // has to end in its own "\n". The limits, signals and exit codes told here are plain text and
    // must be changed together with the code that implements them.
    app.footer(
        "Formats: NAX tracks (.TRK with their .MPP fragments; 44.1, 48 or 32 kHz) decode to PCM WAVE\n"
        "files (.WAV, 16 or 8 bits, stereo or mono), or to FLAC files of the same samples with --flac\n"
        "(or -o NAME.flac); PCM WAVE files (8 or 16 bits, mono or stereo,\n"
        "44100, 22050 or 11025 Hz) encode to new tracks. The extension decides, in any letter case; a\n"
        "directory stands for its tracks (with --encode its WAVE files), -r for its whole tree.\n"
        "\n"
        "Every file is checked first, then converted; an output is written under a temporary name and\n"
        "moved into place, so a failed run leaves nothing broken. An existing output is replaced only\n"
        "after a Yes on the terminal or with -f. Ctrl+C, SIGTERM and SIGHUP stop between two frames,\n"
        "keeping a valid output of the frames written.\n"
        "\n"
        "Examples:\n"
        "  naxconv -r /media/box --output-dir /srv/wav     decode a tree of tracks into a mirrored tree\n"
        "  naxconv --encode -r takes/                      encode every WAVE file below takes/\n"
        "\n"
        "Exit status: 0 every file converted (or skipped with -n), 1 any file not converted, 2 usage\n"
        "error, 128 + the signal's number after a stop (130 Ctrl+C, 143 SIGTERM, 129 SIGHUP).\n"
        "See naxconv(1).");
}

} // namespace nax
