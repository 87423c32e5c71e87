// The command line into one options record: roles, services, long and short forms, "--", and
// one error line naming the option (exit status 2).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run/master.h"
#include "run/options.h"

namespace {

// What one call of ParseOptions yields: the returned status, the text it wrote to stderr and the
// record it filled.
struct Parsed {
    int status = 0;
    std::string error;
    Options options;
};

// Builds an argument vector like that of main: the program name at index 0, then the words, then a
// null pointer that the count leaves out. The words are taken by value because the name is
// inserted and the pointers must be to writable characters. The pointers go into these strings, so
// the vector must not grow once they are collected.
Parsed Parse(std::vector<std::string> words) {
    words.insert(words.begin(), "zorbex");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    Parsed p;
    testing::internal::CaptureStderr();
    p.status = ParseOptions(int(words.size()), argv.data(), p.options);
    p.error = testing::internal::GetCapturedStderr();
    return p;
}

TEST(Options, RolesServicesAndTheLongAndShortForms) {
    Parsed run = Parse({"run.in"});
    EXPECT_EQ(0, run.status);
    EXPECT_EQ(Role::Run, run.options.Asked);
    EXPECT_EQ("run.in", run.options.File);
    EXPECT_EQ(Service::Default, run.options.Serving);
    EXPECT_EQ(kDefaultStallLimit, run.options.StallLimit);

    // The value may follow as the next word or be joined on, directly after the short form and
    // with "=" after the long one; the four spellings must give the same record.
    for (const std::vector<std::string>& jobs : {std::vector<std::string>{"-j", "4", "run.in"},
                                                 {"-j4", "run.in"},
                                                 {"--jobs", "4", "run.in"},
                                                 {"--jobs=4", "run.in"}}) {
        Parsed p = Parse(jobs);
        EXPECT_EQ(0, p.status) << jobs[0];
        EXPECT_EQ(4, p.options.LocalWorkers) << jobs[0];
        EXPECT_EQ("run.in", p.options.File) << jobs[0];
    }
    Parsed window =
        Parse({"--window=8", "--stall-limit", "30", "--full-exchange", "--lenient", "run.in"});
    // No service is named on this line: giving a window is what selects Numbered.
    EXPECT_EQ(Service::Numbered, window.options.Serving);
    EXPECT_EQ(8, window.options.Window);
    EXPECT_EQ(30.0, window.options.StallLimit);
    EXPECT_FALSE(window.options.CompactExchange);
    EXPECT_TRUE(window.options.Lenient);
    // Here the window is the constant kWindowByBlock, not a number read from the command line.
    EXPECT_EQ(kWindowByBlock, Parse({"--independent", "r.in"}).options.Window);
    EXPECT_EQ(Service::Ordered, Parse({"-j", "2", "--ordered", "r.in"}).options.Serving);

    EXPECT_EQ(Role::Check, Parse({"--check", "run.in"}).options.Asked);
    // The word after the file decides the role: "1" asks for the viewer, "0" is still a plain run.
    EXPECT_EQ(Role::Viewer, Parse({"run.in", "1"}).options.Asked);
    EXPECT_EQ(Role::Run, Parse({"run.in", "0"}).options.Asked);
    EXPECT_EQ(Role::Help, Parse({"-h"}).options.Asked);
    EXPECT_EQ(Role::Version, Parse({"--version"}).options.Asked);
    Parsed slave = Parse({"--local-slave", "/tmp/socket"});
    EXPECT_EQ(Role::LocalSlave, slave.options.Asked);
    EXPECT_EQ("/tmp/socket", slave.options.Socket);
    // "--" ends the options: a file may start with "-".
    Parsed dashed = Parse({"-j", "2", "--", "-odd.in"});
    EXPECT_EQ(0, dashed.status);
    EXPECT_EQ("-odd.in", dashed.options.File);
    // The index counts the program name and the "--" itself: zorbex is 0, -j is 1, 2 is 2, -- is
    // 3, so the file is at 4.
    EXPECT_EQ(4, dashed.options.FileIndex); // zorbex -j 2 -- -odd.in
}

TEST(Options, ALineNamingTheOptionAndStatus2) {
    struct Case {
        std::vector<std::string> words;
        const char* error;
    };
    // A bad value is reported under the spelling that was typed, -j or --jobs. Both ends of a
    // range are tried: 0 lies below the 1 to 99 of -j, 100001 is refused for --window and 0.5 lies
    // below the minimum of 1 second. --check is refused with no file and with two.
    const Case cases[] = {
        {{"--bogus", "r.in"},
         "# Error: unknown option --bogus (zorbex --help lists the options)\n"},
        {{"-j", "0", "r.in"},
         "# Error: -j needs a number of slave processes from 1 to 99, found "
         "\"0\" (zorbex --help lists the options)\n"},
        {{"--jobs=x", "r.in"}, "# Error: --jobs needs a number of slave processes from 1 to 99"},
        {{"--window", "100001", "r.in"}, "# Error: --window needs a number of ions from 1 to"},
        {{"--stall-limit=0.5", "r.in"},
         "# Error: --stall-limit needs a number of seconds from 1 "
         "to 1e6, found \"0.5\""},
        {{"--independent", "--ordered", "r.in"},
         "# Error: --ordered and the other way of serving the slaves given before it exclude "
         "each other"},
        {{"--check"}, "# Error: --check needs one parameter file"},
        {{"--check", "a.in", "b.in"}, "# Error: --check needs one parameter file"},
        {{"-j2"}, "# Error: the options need a parameter file after them (zorbex -j N FILE)\n"},
    };
    for (const Case& c : cases) {
        Parsed p = Parse(c.words);
        EXPECT_EQ(2, p.status) << c.words[0];
        // Position 0 means that stderr begins with the expected text, so nothing may be printed
        // before it. Entries may stop early; those ending in a newline also fix where the line
        // ends.
        EXPECT_EQ(0u, p.error.find(c.error)) << c.words[0] << ": " << p.error;
    }
}

} // namespace
