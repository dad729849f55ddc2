// naxconv's own documentation: the help, the man page and the bash
// completion stay in step with the options the program has.
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace {

using naxtest::Quote;

// Holds what naxconv tells its users against what it accepts, with the --help text as the
// reference. LongOptions pulls the --names out of a text, so the help and the manual page become
// sets that can be compared in both directions, and the completion is asked for each name of the
// help. Other tests run excluded option pairs, render the page with groff and man, install the
// build under a new prefix and compare the files with the sources, and call the completion
// function in a real bash.
const std::string ManPage = naxtest::SourceDir() + "cli/naxconv.1";
const std::string Completion = naxtest::SourceDir() + "cli/naxconv.bash";
// Belongs to the system, not to this project; the BashCompletion test skips or fails when it is
// not there.
const std::string BashCompletion = "/usr/share/bash-completion/bash_completion";

// The ASSERT macros need a function that returns void, so a bad exit code is only recorded here
// and the text is returned all the same.
std::string Help()
{
    naxtest::ProgramResult help = naxtest::Naxconv("--help", naxtest::MakeTempDir("help"));
    EXPECT_EQ(help.Code, 0) << help.Err;
    return help.Out;
}

std::string ReadText(const std::string& path)
{
    std::vector<uint8_t> bytes = naxtest::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

std::set<std::string> LongOptions(const std::string& text)
{
    std::set<std::string> names;
    // Hyphens inside a name belong to it, so "--no-clobber" is taken whole, while "--bits 8|16"
    // gives "--bits". A bare "--" does not match.
    static const std::regex option(R"(--[a-z][a-z0-9-]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it)
        names.insert(it->str());
    return names;
}

// The long options the man page describes: those in the tag lines of its
// OPTIONS section (the line after each ".TP"), with roff's "\-" read as "-".
std::set<std::string> ManPageOptions()
{
    std::istringstream in(ReadText(ManPage));
    std::string line;
    std::string tags;
    bool inOptions = false;
    bool tagNext = false;
    while (std::getline(in, line)) {
        // Each section heading switches the flag, so the section ends at the next .SH. The heading
        // has to read exactly ".SH OPTIONS".
        if (line.rfind(".SH", 0) == 0)
            inOptions = line == ".SH OPTIONS";
        if (!inOptions)
            continue;
        // Tested before the flag is set for the current line, so the line after .TP is taken and
        // not .TP itself. A tag line \fB\-\-bits\fR becomes \fB--bits\fR, in which LongOptions
        // finds --bits. Options merely mentioned in the descriptions do not count.
        if (tagNext)
            tags += std::regex_replace(line, std::regex(R"(\\-)"), "-") + "\n";
        tagNext = line == ".TP";
    }
    return LongOptions(tags);
}

TEST(DocsTest, HelpIsGroupedWithoutExclusionLists)
{
    const std::string help = Help();
    size_t last = 0;
    for (const char* group : {"\nConversion:\n", "\nBatch:\n", "\nOutput:\n", "\nInformation:\n"}) {
        size_t at = help.find(group);
        // npos is the largest size_t and would pass the order check below, so a missing group has
        // to stop the test here.
        ASSERT_NE(at, std::string::npos) << group << "\n" << help;
        EXPECT_GT(at, last) << "groups out of order at " << group;
        last = at;
    }
    // Every option is in one of the groups: none is left in the parser's own.
    EXPECT_EQ(help.find("\nOptions:\n"), std::string::npos)
        << "an option without a group: place it in cli/Help.cpp\n" << help;
    // The search minds letter case: the help must not show "Excludes", while the usage errors
    // below do say "excludes".
    EXPECT_EQ(help.find("Excludes"), std::string::npos) << help;
    EXPECT_EQ(help.find("Needs"), std::string::npos) << help;
    EXPECT_NE(help.find("Formats"), std::string::npos);
    EXPECT_NE(help.find("Examples:\n  naxconv "), std::string::npos);
    EXPECT_NE(help.find("--bits 8|16"), std::string::npos);

    // The exclusions still hold, as usage errors.
    for (const char* args : {"-f -n A.TRK", "--check --bits 8 A.TRK", "--info --check A.TRK"}) {
        // No A.TRK is put into this folder, so the refusal has to come from the arguments alone.
        naxtest::ProgramResult r = naxtest::Naxconv(args, naxtest::MakeTempDir("help"));
        EXPECT_EQ(r.Code, 2) << args;
        EXPECT_NE(r.Err.find("excludes"), std::string::npos) << args << "\n" << r.Err;
    }
}

TEST(DocsTest, ManPageDescribesExactlyTheOptionsOfTheHelp)
{
    const std::set<std::string> help = LongOptions(Help());
    const std::set<std::string> man = ManPageOptions();
    // Two empty sets would agree with each other; this makes sure that options were found at all.
    ASSERT_GT(help.size(), 5u);
    for (const std::string& name : help)
        EXPECT_TRUE(man.count(name)) << name << " is in --help but not described in cli/naxconv.1";
    for (const std::string& name : man)
        EXPECT_TRUE(help.count(name)) << name << " is described in cli/naxconv.1 but naxconv has no such option";
}

TEST(DocsTest, ManPageRendersWithoutWarnings)
{
    NAX_REQUIRE_PROGRAM("groff");
    std::string out;
    // -z drops the rendered page and -ww turns on all warnings, so whatever arrives in out is a
    // complaint.
    int code = naxtest::Run("groff -man -Tutf8 -ww -z " + Quote(ManPage) + " 2>&1", &out);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "");
    NAX_REQUIRE_PROGRAM("man");
    // The order of the redirections matters: stderr goes to the captured output first, then stdout
    // is thrown away. The other way round both would be lost.
    code = naxtest::Run("MANWIDTH=80 man --warnings -l " + Quote(ManPage) + " 2>&1 >/dev/null", &out);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(out, "");
    // Now the page itself is kept, to see that its text comes out and not just that nothing
    // complains.
    code = naxtest::Run("MANWIDTH=80 man -l " + Quote(ManPage) + " 2>/dev/null", &out);
    EXPECT_NE(out.find("EXIT STATUS"), std::string::npos) << out;
}

TEST(DocsTest, InstallPutsTheManPageAndTheCompletionWhereTheirToolsLook)
{
    const std::string prefix = naxtest::MakeTempDir("install");
    std::string out;
    // Installs from the build folder, so the project has to be built before this test runs.
    ASSERT_EQ(naxtest::Run("cmake --install " + Quote(NAX_BINARY_DIR) + " --prefix " + Quote(prefix) + " 2>&1", &out),
              0)
        << out;
    // The page may be kept compressed, as Debian keeps manual pages.
    std::string page;
    const std::string installed = prefix + "share/man/man1/naxconv.1";
    if (std::filesystem::exists(installed + ".gz"))
        naxtest::Run("gzip -dc " + Quote(installed + ".gz"), &page);
    else
        page = ReadText(installed);
    EXPECT_EQ(page, ReadText(ManPage));
    EXPECT_EQ(ReadText(prefix + "share/bash-completion/completions/naxconv"), ReadText(Completion));
}

// The words bash offers for the command line `line` (completed at its end)
// in dir, one per line, sorted.
std::string Complete(const std::string& line, const std::string& dir)
{
    // Sets by hand the variables bash fills when Tab is pressed, then calls _naxconv with the
    // command, the current word and the one before. "naxconv --bi" has two words and completes
    // word 1; "naxconv --bits " gets an empty third word, so word 2 is completed and "--bits" is
    // the one before. The line is split at blanks, so names in it must not contain any. The
    // function's own exit status is ignored, and LC_ALL=C sorts by bytes, capitals first.
    const std::string script = "source " + Quote(BashCompletion) + " && source " + Quote(Completion) +
                               " && cd " + Quote(dir) + " && COMP_LINE=" + Quote(line) +
                               " && COMP_POINT=${#COMP_LINE} && read -ra COMP_WORDS <<< \"$COMP_LINE\"" +
                               " && COMP_CWORD=${#COMP_WORDS[@]}" +
                               " && { [[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('') || COMP_CWORD=$((COMP_CWORD - 1)); }" +
                               " && { _naxconv \"${COMP_WORDS[0]}\" \"${COMP_WORDS[COMP_CWORD]}\" \"${COMP_WORDS[COMP_CWORD-1]}\"; true; }" +
                               " && printf '%s\\n' \"${COMPREPLY[@]}\" | LC_ALL=C sort";
    std::string out;
    // Errors of bash land in the same text as the words, so they show in the failed comparison.
    EXPECT_EQ(naxtest::Run("bash -c " + Quote(script) + " 2>&1", &out), 0) << out;
    return out;
}

TEST(DocsTest, BashCompletion)
{
    if (!std::filesystem::exists(BashCompletion)) {
        // With this variable set, a missing tool counts as a failure, so a run meant to be
        // complete cannot skip the test unnoticed.
        if (::getenv("NAX_REQUIRE_ORACLES"))
            FAIL() << BashCompletion << " is required but not installed";
        GTEST_SKIP() << "bash-completion not installed";
    }
    const std::string dir = naxtest::MakeTempDir("complete");
    // The extensions vary in letter case, and notes.txt and the .MPP fragment are there to be left
    // out of the offers.
    for (const char* name : {"A.TRK", "b.wav", "C.Wav", "d.trk", "notes.txt", "AF000001.MPP"})
        naxtest::WriteText(dir + name, "");
    std::filesystem::create_directory(dir + "box");
    const std::string naxconv = NAXCONV_PATH;

    struct Case {
        std::string Line;
        std::string Expected;
    };
    // The expected words are in byte order, hence "16" before "8" and "C.Wav" before "b.wav". The
    // folder box is offered along with the files.
    const Case cases[] = {
        {naxconv + " --bi", "--bits\n"},
        {naxconv + " --bits ", "16\n8\n"},
        {naxconv + " --no-", "--no-clobber\n"},
        {naxconv + " ", "A.TRK\nC.Wav\nb.wav\nbox\nd.trk\n"},
        {naxconv + " --mono A.TRK ", "A.TRK\nC.Wav\nb.wav\nbox\nd.trk\n"},
        {naxconv + " -o ", "A.TRK\nC.Wav\nb.wav\nbox\nd.trk\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Complete(c.Line, dir), c.Expected) << c.Line;
    // Every long option of the help is offered.
    const std::string all = Complete(naxconv + " --", dir);
    // The newline makes the end of the name count, so a longer option that starts the same does
    // not stand in for it.
    for (const std::string& name : LongOptions(Help()))
        EXPECT_NE(all.find(name + "\n"), std::string::npos) << name << " not offered:\n" << all;
}

} // namespace
