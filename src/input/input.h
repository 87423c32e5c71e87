// The parameter file reader. It knows no keyword itself: the keyword table registers one
// descriptor per keyword (name, value kind, target), and ReadParameters walks the file once,
// word by word, storing each value that follows a registered keyword into its target. Every
// other word is skipped (free text is allowed), but a skipped word that looks like a keyword is
// reported, and a value that does not read ends the run with the line, keyword and word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/limits.h"

// What follows a keyword in the file.
enum class ValueKind : uint8_t {
    Integer,         // one number, truncated toward zero
    Real,            // one number
    Vector,          // three numbers
    Boolean,         // On/Yes/1 or Off/No/0
    Text,            // words up to a word starting with "]"; each stored with one blank after it
    RepeatList,      // up to 5 non-zero numbers and 0.0; missing slots repeat the last number
    ZeroList,        // up to 5 non-zero numbers and 0.0; missing slots are 0
    IntegerList,     // up to 10 non-zero numbers and 0.0, truncated; later slots untouched
    Species,         // symbol, Z, mass, Debye temperature: appended to Atoms
    BasisSite,       // species, type, x y z, energy: appended to the current layer's basis
    BasisSiteFull,   // SpeciesA SpeciesB FractionA Type x y z EnergyA EnergyB
    PairEntry,       // i j v: entry (i, j) of a 100 × 100 table of 16-bit codes
    LayerBreak,      // closes the current layer block
    SimulationBreak, // closes the current simulation block
};

struct ParameterDescriptor {
    char Name[25] = ""; // the keyword, at most 24 characters, case-sensitive
    ValueKind Kind = ValueKind::Integer;
    void* Target = nullptr;   // the field, list or table that receives the value
    void* Template = nullptr; // the block copied by the two break kinds
    size_t Size = 0; // capacity of a Text target in bytes, NUL included; slots of a real list;
                     // kCompoundsWord for a Boolean that also takes the word Compounds
};

// A Boolean descriptor's Size when the word Compounds is a third value (kCompounds).
constexpr size_t kCompoundsWord = 1;
constexpr int kCompounds = 2; // kMediumForCompounds of RandomMedium

// The slots of a RepeatList or ZeroList target: its Size, MAXLAYER when not given.
inline int ListSlots(const ParameterDescriptor& d) {
    return d.Size > 0 ? int(d.Size) : MAXLAYER;
}

constexpr int kValueWordSize = 256; // a Text or Boolean word: at most 255 characters

class Input {
public:
    char FileName[256] = "";
    std::vector<ParameterDescriptor> Descriptors;
    // The content read (or to be read, when given: a slave reads what its master read).
    std::string Text;
    bool TextGiven = false;
    // A skipped word that resembles a keyword and carries or is followed by a value of its kind
    // ends the reading (exit 605) unless reading is lenient: then it is a warning, as a word
    // that only resembles one always is.
    bool Lenient = false;

    explicit Input(const char* fileName);

    void SetFileName(const char* fileName);
    void Register(const char* name, ValueKind kind, void* target, void* templateBlock = nullptr,
                  size_t size = 0);
    // Reads the whole file; returns the number of keyword occurrences matched. Ends the run on
    // a file that is not a parameter text (exit 300: not a regular file, too long, not text), on
    // a stray byte (606: a control byte, a non-ASCII space), on the syntax errors (600 to 604,
    // 504) and on near misses with a value (605, see Lenient), naming the line, the keyword and
    // the word. Other skipped words that look like a keyword are reported as warnings.
    int ReadParameters();
    // Whether the short forms (Ion, Energy, Layer, ...; see ExpandNames) are written out as the
    // program's keywords before reading, and what they became, one "# " line each.
    bool ExpandShortForms = false;
    std::string Expansion;
    // Lines written after the keywords (what the values amount to).
    std::string Epilogue;
    // Writes every registered keyword with its value, then Epilogue, to FileName; -1 if it
    // cannot be opened.
    int WriteParameters();
};
