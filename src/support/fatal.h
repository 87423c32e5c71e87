// Two tiers of failure, without exceptions:
//  - Fatal(): always-on input and resource errors. One line (or the few lines a message needs)
//    on standard error, then the process ends with the documented exit code.
//  - ZBX_CHECK(): internal consistency checks guarding programming errors. They name the
//    condition, the source unit and the line, and abort.
#pragma once

#include <cstdio>

// Exit codes of the system. Shells see them modulo 256 (300 reads as 44).
namespace ExitCode {
constexpr int kNoSlaves = -1;         // no slave could be started
constexpr int kCannotOpen = 300;      // a file to be read cannot be opened, missing argument
constexpr int kCannotWrite = 301;     // a file cannot be created or written
constexpr int kNoMemory = 302;        // allocation failure
constexpr int kFolderInUse = 303;     // another run writes into the output folder
constexpr int kTooManySites = 401;    // basis sites or environments beyond 30
constexpr int kRareEventLevels = 402; // rare-event levels out of range
constexpr int kEmptyMap = 403;        // empty three-dimensional map
constexpr int kTooManySpecies = 404;  // more than 10 species
constexpr int kNoLayer = 405;         // a particle in no layer
constexpr int kUnclosedZones = 406;   // dose zones not closed
constexpr int kBeyondTable = 407;     // beyond the tabulated range
constexpr int kSecondAxis = 500;      // FLAT cannot be derived
constexpr int kZoneDoses = 501;       // zone doses exceed the dose
constexpr int kStoppingModel = 502;   // unknown stopping model name
constexpr int kIonizationModel = 503; // unknown ionization model name
constexpr int kInvalidValue = 504;    // a parameter value outside its valid range
constexpr int kInvalidLayer = 505;    // a layer that cannot be built
constexpr int kIncompleteText = 600;  // end of file inside a text value
constexpr int kListNotClosed = 601;   // a list value without its 0.0 terminator
constexpr int kBooleanWord = 602;     // a boolean word that is not On/Off/Yes/No/1/0
constexpr int kWordTooLong = 603;     // a value word or text longer than its buffer
constexpr int kValueNotRead = 604;    // a keyword whose value does not read (not a number, …)
constexpr int kNearMiss = 605;        // a word resembling a keyword, with a value of its kind
constexpr int kStrayByte = 606;       // a control byte or a non-ASCII space in a parameter file
constexpr int kUnknownName = 607;     // a material, ion, unit or orientation that is not known
} // namespace ExitCode

// Writes the printf-formatted message and a line end to standard error, flushes standard
// output, and ends the process with `code`.
[[noreturn]] void Fatal(int code, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Ends the process with `code` after the caller has written its own message.
[[noreturn]] void FatalExit(int code);

[[noreturn]] void CheckFailed(const char* condition, const char* file, int line);

// Called once on every way out above, before the process ends, with the exit code and the
// message (empty when the caller wrote its own): a slave sends them to its master, a master
// stops its slaves and its daemon. The hook may not return control to the failing code.
using FatalHook = void (*)(int code, const char* message);
void SetFatalHook(FatalHook hook);

#define ZBX_CHECK(condition)                                                                       \
    do {                                                                                           \
        if (!(condition)) CheckFailed(#condition, __FILE__, __LINE__);                             \
    } while (0)
