/*
 * Turns the command line into an Options record in one pass from left to right. ParseOptions picks
 * the grammar from the first word: sweep and report have parsers of their own, and the rest is
 * options followed by a file. TakeOption is shared by the plain and the sweep grammar, and an
 * index passed by reference lets it consume an option's value as well as its name. A refusal
 * prints its line at once and travels up as status 2, so callers pass it on without printing more.
 */
#include "run/options.h"

#include <cstdlib>
#include <cstring>
#include <iostream>

#include "run/master.h"
#include "run/transport.h"

namespace {
constexpr const char* kSeeHelp = " (zorbex --help lists the options)";

// Returning the status lets a parser print and leave in one statement.
int Refuse(const std::string& line) {
    std::cerr << "# Error: " << line << "\n";
    return 2;
}

// The whole number 1..most that `text` holds, or 0 after a line saying what `option` needs.
int CountOption(const char* option, const char* text, int most, const char* what) {
    char* end = nullptr;
    const long n = std::strtol(text, &end, 10);
    // The end pointer rejects both empty text and trailing characters, so "4x" is refused rather
    // than read as 4. Since the range starts at 1, 0 is free to mean failure.
    if (end != text && *end == '\0' && n >= 1 && n <= most) return int(n);
    Refuse(std::string(option) + " needs a number of " + what + " from 1 to " +
           std::to_string(most) + ", found \"" + text + "\"" + kSeeHelp);
    return 0;
}

// The value of option `name` at argv[next]: "--name=VALUE", or the next word ("" at the end).
const char* ValueOf(const std::string& word, const std::string& name, int argc, char** argv,
                    int& next) {
    // The word must already have matched through Is, so a longer word has '=' right after the
    // name: "--window=8" skips 8 + 1 characters and yields "8". Otherwise next moves onto the
    // value, which keeps the caller's loop from reading it as an option or a file.
    if (word.size() > name.size()) return argv[next] + name.size() + 1; // --name=VALUE
    return next + 1 < argc ? argv[++next] : "";
}

bool Is(const std::string& word, const char* name) {
    const size_t n = std::strlen(name);
    // Asking for '=' after the name keeps a longer word such as "--windowed" from passing as
    // "--window".
    return word == name || (word.compare(0, n, name) == 0 && word.size() > n && word[n] == '=');
}
} // namespace

namespace {
constexpr int kNotAnOption = -1;

// Takes the option at argv[next] (and its value) into `o`: 0, kNotAnOption for the parameter
// file, or 2 after the line naming what does not fit.
int TakeOption(int argc, char** argv, int& next, Options& o, bool& check) {
    const std::string word = argv[next];
    auto conflicting = [&]() {
        return Refuse(word + " and the other way of serving the slaves given before it exclude "
                             "each other: give one of --ordered, --arrival-order, "
                             "--independent, --window");
    };
    if (word == "--full-exchange") {
        o.CompactExchange = false;
    } else if (word == "--lenient") {
        o.Lenient = true;
    } else if (word == "--check") {
        // Only a flag is set here, because the role also depends on what follows the options;
        // ParseOptions decides it at the end, and sweep refuses it.
        check = true;
    } else if (word == "--help" || word == "-h") {
        o.Asked = Role::Help;
    } else if (word == "--version" || word == "-V") {
        o.Asked = Role::Version;
    } else if (Is(word, "--stall-limit")) {
        const char* text = ValueOf(word, "--stall-limit", argc, argv, next);
        char* end = nullptr;
        o.StallLimit = std::strtod(text, &end);
        // The range is written as a negated "inside" test so that a NaN, which strtod accepts as
        // text, is refused too: comparisons with it are false.
        if (end == text || *end != '\0' || !(o.StallLimit >= 1.0 && o.StallLimit <= 1e6))
            return Refuse(std::string("--stall-limit needs a number of seconds from 1 to 1e6, "
                                      "found \"") +
                          text + "\"" + kSeeHelp);
    } else if (word == "--ordered" || word == "--arrival-order") {
        if (o.Serving == Service::Numbered) return conflicting();
        o.Serving = word == "--ordered" ? Service::Ordered : Service::ArrivalOrder;
    } else if (word == "--independent" || Is(word, "--window")) {
        // Whatever way of serving came before is refused, a repeated --window included, so
        // "--window 8 --window 16" fails rather than taking the last.
        if (o.Serving != Service::Default) return conflicting();
        o.Serving = Service::Numbered;
        o.Window = kWindowByBlock;
        if (Is(word, "--window")) {
            o.Window = CountOption("--window", ValueOf(word, "--window", argc, argv, next),
                                   kMaxWindow, "ions");
            // CountOption has already printed the reason, so only the status is passed on.
            if (o.Window == 0) return 2;
        }
    } else if (word.compare(0, 2, "-j") == 0 || Is(word, "--jobs")) {
        // The second character tells the forms apart: "--jobs" has '-' there and "-j" has 'j'. For
        // "-j8" the count starts two characters in; for a bare "-j" it is the next word, or empty
        // text at the end of the line, which CountOption refuses.
        const bool isLong = word[1] == '-';
        const char* count = isLong            ? ValueOf(word, "--jobs", argc, argv, next)
                            : word.size() > 2 ? argv[next] + 2
                                              : (next + 1 < argc ? argv[++next] : "");
        o.LocalWorkers =
            CountOption(isLong ? "--jobs" : "-j", count, kMaxSlaves, "slave processes");
        if (o.LocalWorkers == 0) return 2;
    } else if (word.size() > 1 && word[0] == '-') {
        // This test must follow the known options. A lone "-" is too short for it and is taken as
        // a file name.
        return Refuse("unknown option " + word + kSeeHelp);
    } else {
        return kNotAnOption;
    }
    return 0;
}
} // namespace

namespace {
// zorbex sweep: the run options (kept as written for the points' runs), --set and --out in any
// order around the one parameter file.
int ParseSweep(int argc, char** argv, Options& o) {
    // The role is set before the loop so that --help or --version among the words can still
    // replace it.
    o.Asked = Role::Sweep;
    bool check = false;
    for (int next = 2; next < argc; ++next) {
        const std::string word = argv[next];
        if (Is(word, "--set") || Is(word, "--out")) {
            const bool set = Is(word, "--set");
            const std::string value = ValueOf(word, set ? "--set" : "--out", argc, argv, next);
            if (value.empty())
                return Refuse(
                    word +
                    (set ? " needs an axis, e.g. --set \"Energy=1,2,5 keV\"" : " needs a folder") +
                    kSeeHelp);
            // Each --set adds an axis, while a repeated --out replaces the folder.
            if (set)
                o.Sets.push_back(value);
            else
                o.Folder = value;
            continue;
        }
        // TakeOption may move next onto a value, so the start is kept to copy the whole option:
        // "-j 4" adds both "-j" and "4" to RunOptions, and "-j4" adds one word.
        const int first = next;
        const int taken = TakeOption(argc, argv, next, o, check);
        if (taken == kNotAnOption) {
            if (!o.File.empty())
                return Refuse("sweep takes one parameter file, found \"" + o.File + "\" and \"" +
                              word + "\"" + kSeeHelp);
            o.File = word;
            continue;
        }
        if (taken != 0) return taken;
        // Leaving here spares a request for help the checks below, so "sweep --help" needs neither
        // a file nor an axis.
        if (o.Asked == Role::Help || o.Asked == Role::Version) return 0;
        // TakeOption accepts --check for the plain grammar, so sweep has to turn it down itself.
        if (check) return Refuse(word + " is not an option of sweep" + std::string(kSeeHelp));
        for (int i = first; i <= next; ++i) o.RunOptions.push_back(argv[i]);
    }
    if (o.File.empty())
        return Refuse("sweep needs a parameter file: zorbex sweep FILE --set \"Energy=1,2 keV\"");
    if (o.Sets.empty())
        return Refuse("sweep needs at least one --set KEY=V1,V2,... (e.g. --set \"Tilt=0,7\")");
    return 0;
}

// zorbex report: result folders, and --csv FILE for their rows in one table.
int ParseReport(int argc, char** argv, Options& o) {
    o.Asked = Role::Report;
    for (int next = 2; next < argc; ++next) {
        const std::string word = argv[next];
        if (Is(word, "--csv")) {
            o.CsvFile = ValueOf(word, "--csv", argc, argv, next);
            if (o.CsvFile.empty()) return Refuse("--csv needs a file name" + std::string(kSeeHelp));
        } else if (word.size() > 1 && word[0] == '-') {
            return Refuse(word + " is not an option of report" + std::string(kSeeHelp));
        } else {
            // Words without a leading '-' are folders wherever they stand, so they may come before
            // or after --csv.
            o.Folders.push_back(word);
        }
    }
    if (o.Folders.empty())
        return Refuse("report needs a result folder: zorbex report DIR (or --csv FILE DIR...)");
    return 0;
}
} // namespace

int ParseOptions(int argc, char** argv, Options& o) {
    o = Options();
    o.StallLimit = kDefaultStallLimit;
    // The command words count only as the first argument: a parameter file named "sweep" is still
    // reached by "zorbex -- sweep".
    if (argc >= 2 && std::string(argv[1]) == "sweep") return ParseSweep(argc, argv, o);
    if (argc >= 2 && std::string(argv[1]) == "report") return ParseReport(argc, argv, o);
    if (argc == 3 && std::string(argv[1]) == kLocalSlaveOption) {
        o.Asked = Role::LocalSlave;
        o.Socket = argv[2];
        return 0;
    }
    bool check = false;
    int next = 1;
    for (; next < argc; ++next) {
        if (std::string(argv[next]) == "--") { // the end of the options: the file follows
            ++next;
            break;
        }
        const int taken = TakeOption(argc, argv, next, o, check);
        // The break leaves next on the file, whereas after an option it stands on the last word
        // consumed and the loop steps past it.
        if (taken == kNotAnOption) break;
        if (taken != 0) return taken;
        if (o.Asked == Role::Help || o.Asked == Role::Version) return 0;
    }
    // True as well when "--" was the only word before the file. For "zorbex -j 4 FILE", next is 3
    // and argc 4, so rest is 1.
    const bool options = next > 1;
    o.FileIndex = next;
    const int rest = argc - next; // the file and what follows it
    if (rest >= 1) o.File = argv[next];
    if (check) {
        // The test is for exactly one word, so --check refuses trailing words as well as a missing
        // file.
        if (rest != 1) return Refuse(std::string("--check needs one parameter file") + kSeeHelp);
        o.Asked = Role::Check;
        return 0;
    }
    // With no arguments at all this is passed over, and the caller gets 0 with an empty File and
    // the role Run.
    if (options && rest < 1)
        return Refuse("the options need a parameter file after them (zorbex -j N FILE)");
    // FILE N: the viewer of the stored profiles (a run writes nothing else after the file).
    if (rest >= 2 && std::atoi(argv[next + 1]) != 0) o.Asked = Role::Viewer;
    return 0;
}
