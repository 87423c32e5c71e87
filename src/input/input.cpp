/*
 * Reads the parameter text into the objects registered for its keywords. Register builds a table
 * of descriptors, each joining a name to a kind and an untyped target. ReadParameters loads the
 * text and walks it word by word; on an exact keyword it hands the stream to a ValueReader, which
 * consumes the value's words and stores them. Layers and simulations are collected from template
 * blocks: a break keyword appends a copy of the block to a list, and the blocks still open at the
 * end are appended last. A value that cannot be read ends the run through Fatal.
 */
#include "input/input.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/block.h"
#include "input/names.h"
#include "input/near_miss.h"
#include "input/words.h"
#include "structure/atom.h"
#include "structure/layers.h"
#include "support/fatal.h"
#include "support/warning.h"

Input::Input(const char* fileName) {
    SetFileName(fileName);
}

void Input::SetFileName(const char* fileName) {
    // A name as long as the buffer is refused too, because strcpy also writes the closing NUL.
    if (std::strlen(fileName) >= sizeof(FileName))
        Fatal(ExitCode::kCannotOpen, "# Error: Input::ReadParameters, file name too long: %s",
              fileName);
    std::strcpy(FileName, fileName);
}

// Target and template are kept as bare pointers, so the objects must stay in place for as long as
// the descriptors are used. The kind must match the target's real type, since reading and echoing
// cast by it without a check. The size is the buffer's capacity for a text, and for a Boolean it
// can be the kCompoundsWord marker.
void Input::Register(const char* name, ValueKind kind, void* target, void* templateBlock,
                     size_t size) {
    // ReadParameters does not compare words of this length or more, so a longer name could never
    // be matched.
    ZBX_CHECK(std::strlen(name) < sizeof(ParameterDescriptor::Name));
    ParameterDescriptor d;
    std::strcpy(d.Name, name);
    d.Kind = kind;
    d.Target = target;
    d.Template = templateBlock;
    d.Size = size;
    Descriptors.push_back(d);
}

namespace {

// Reads the value of one keyword occurrence from the words after it. A value that does not
// read ends the run with the line, the keyword and the word found (exit 604).
class ValueReader {
public:
    // The stream must stand just behind the keyword. The reader holds references only and serves a
    // single occurrence.
    ValueReader(WordStream& words, const ParameterDescriptor& d, const char* file)
        : words_(words), d_(d), file_(file) {}

    // Each case casts Target to the type its kind stands for and takes from the stream just the
    // words of that value. The two break kinds take no words.
    void Read() {
        switch (d_.Kind) {
        case ValueKind::Integer:
            ReadInteger(*static_cast<int*>(d_.Target));
            break;
        case ValueKind::Real:
            *static_cast<double*>(d_.Target) = Number("a number");
            break;
        case ValueKind::Vector:
            ReadVector(*static_cast<Vector*>(d_.Target), "three numbers (x y z)");
            break;
        case ValueKind::Boolean:
            ReadBoolean(*static_cast<int*>(d_.Target));
            break;
        case ValueKind::Text:
            ReadText(static_cast<char*>(d_.Target));
            break;
        case ValueKind::RepeatList:
            ReadRealList(static_cast<double*>(d_.Target), true);
            break;
        case ValueKind::ZeroList:
            ReadRealList(static_cast<double*>(d_.Target), false);
            break;
        case ValueKind::IntegerList:
            ReadIntegerList(static_cast<int*>(d_.Target));
            break;
        case ValueKind::Species:
            ReadSpecies(*static_cast<std::vector<Atom>*>(d_.Target));
            break;
        case ValueKind::BasisSite:
            ReadBasisSite(*static_cast<std::vector<BasisSite>*>(d_.Target));
            break;
        case ValueKind::BasisSiteFull:
            ReadBasisSiteFull(*static_cast<std::vector<BasisSite>*>(d_.Target));
            break;
        case ValueKind::PairEntry:
            ReadPairEntry(static_cast<uint16_t*>(d_.Target));
            break;
        case ValueKind::LayerBreak:
            BreakLayer();
            break;
        case ValueKind::SimulationBreak:
            BreakSimulation();
            break;
        }
    }

private:
    WordStream& words_;
    const ParameterDescriptor& d_;
    const char* file_;

    // `found` describes the word that was there: "10keV" in quotes, or the end of the file.
    std::string Found(bool read, const Word& word) const {
        return read ? "\"" + word.Text + "\"" : std::string("the end of the file");
    }
    [[noreturn]] void NotRead(const char* what, bool read, const Word& word) const {
        // At the end of the file there is no word to give a line, so the stream's own line is
        // reported.
        Fatal(ExitCode::kValueNotRead, "# Error: line %d: %s needs %s, found %s",
              read ? word.Line : words_.Line(), d_.Name, what, Found(read, word).c_str());
    }

    // The next word as a number; ends the run when it is not one.
    double Number(const char* what) {
        Word word;
        const bool read = words_.Next(word);
        double value;
        // NotRead does not return, so an unset value never reaches the caller.
        if (!read || !ParseNumberWord(word.Text, value)) NotRead(what, read, word);
        return value;
    }

    // A number truncated toward zero; values beyond the 32-bit range are refused.
    void Truncated(double value, int& out) {
        // The range is tested after truncation: 2147483647.9 is accepted as 2147483647, and -3.9
        // becomes -3. The negated form also refuses NaN, for which both comparisons are false.
        double t = std::trunc(value);
        if (!(t >= -2147483648.0 && t <= 2147483647.0))
            Fatal(ExitCode::kInvalidValue,
                  "# Error: Input::ReadParameters, %s: %g is not an integer of 32 bits in %s "
                  "(line %d)",
                  d_.Name, value, file_, words_.Line());
        out = static_cast<int>(t);
    }

    void ReadInteger(int& target) { Truncated(Number("a number"), target); }
    void ReadVector(Vector& target, const char* what) {
        // Initializers in one declaration run from left to right, so the words land in x, y, z
        // order. As arguments of the constructor call their order would be unspecified. The target
        // changes only once all three have been read.
        const double x = Number(what), y = Number(what), z = Number(what);
        target = Vector(x, y, z);
    }

    // One value word into a 256-character buffer: longer words are refused.
    void CheckLength(const Word& word) {
        // The limit counts the closing NUL, so the longest word accepted has kValueWordSize - 1
        // characters.
        if (word.Text.size() >= size_t(kValueWordSize))
            Fatal(ExitCode::kWordTooLong,
                  "# Error: Input::ReadParameters, %s: a word of %zu characters (at most %d) in %s "
                  "(line %d)",
                  d_.Name, word.Text.size(), kValueWordSize - 1, file_, word.Line);
    }

    // The spelling must match exactly, case included: "on" is refused. "Compounds" is accepted
    // only for a keyword registered with kCompoundsWord.
    void ReadBoolean(int& target) {
        Word word;
        const bool read = words_.Next(word);
        if (read) CheckLength(word);
        const std::string& w = word.Text;
        if (read && (w == "On" || w == "Yes" || w == "1")) {
            target = 1;
        } else if (read && (w == "Off" || w == "No" || w == "0")) {
            target = 0;
        } else if (read && d_.Size == kCompoundsWord && w == "Compounds") {
            target = kCompounds;
        } else {
            Fatal(ExitCode::kBooleanWord,
                  "# Boolean error (%s) in: %s (line %d: %s; the accepted words are On, Off, "
                  "Yes, No, 1 or 0%s)",
                  d_.Name, file_, read ? word.Line : words_.Line(), Found(read, word).c_str(),
                  d_.Size == kCompoundsWord ? ", or Compounds" : "");
        }
    }

    void ReadText(char* target) {
        // Kept for the message: when the text is never closed, the line where reading stops says
        // nothing about where it began.
        const int opened = words_.Line();
        target[0] = '\0';
        size_t length = 0;
        Word word;
        for (;;) {
            if (!words_.Next(word))
                Fatal(ExitCode::kIncompleteText,
                      "# Error: Input::ReadParameters, Incomplete string in %s (%s at line %d "
                      "is never closed by a word starting with ])",
                      file_, d_.Name, opened);
            CheckLength(word);
            // Only a bracket at the start of a word closes the text, and the rest of that word is
            // dropped. In "ab cd] ]" the word "cd]" belongs to the text.
            if (word.Text[0] == ']') return;
            // Room is needed for the word, the blank after it and the closing NUL. With a size of
            // 8 and "abc " stored (length 4), "de" still fits since 4 + 2 + 1 is 7, but "def"
            // gives 8 and is refused.
            if (length + word.Text.size() + 1 >= d_.Size)
                Fatal(ExitCode::kWordTooLong,
                      "# Error: Input::ReadParameters, %s: text longer than %zu characters in %s "
                      "(line %d)",
                      d_.Name, d_.Size - 1, file_, word.Line);
            std::memcpy(target + length, word.Text.data(), word.Text.size());
            length += word.Text.size();
            // Words are joined by one blank however they were spaced, and the last one is followed
            // by a blank too; the model selection in initialize.cpp counts on that when it cuts
            // the last character.
            target[length++] = ' ';
            target[length] = '\0';
        }
    }

    // A list value needs its closing 0.0 before anything that is not a number.
    double ListNumber(const char* limitName, int limit, Word& word) {
        const bool read = words_.Next(word);
        double value;
        // The word is handed back through the parameter so that a caller finding too many values
        // can name the one that did not fit.
        if (!read || !ParseNumberWord(word.Text, value))
            ListNotClosed(limitName, limit, read, word);
        return value;
    }
    [[noreturn]] void ListNotClosed(const char* limitName, int limit, bool read, const Word& word) {
        const std::string where =
            read ? "found " + Found(read, word) : std::string("the file ends before the 0.0");
        // The message has two parts: this line is printed directly, then Fatal adds the limit and
        // ends the run.
        std::fprintf(stderr,
                     "# Error: Input::ReadParameters, %s token must end with 0.0 (line %d: %s)\n",
                     d_.Name, read ? word.Line : words_.Line(), where.c_str());
        Fatal(ExitCode::kListNotClosed, "%s = %d", limitName, limit);
    }

    void ReadRealList(double* slots, bool repeat) {
        const int count = ListSlots(d_);
        // Only the wording of the message depends on this name; the limit enforced is count.
        const char* limit = count == MAXLAYER ? "MAXLAYER" : "kMaxLayers";
        int given = 0;
        Word word;
        for (;;) {
            const double value = ListNumber(limit, count, word);
            if (value == 0.0) break;
            // Tested after the terminator, so a completely filled list is still accepted when 0.0
            // follows. The check comes before the store, which keeps the index below count.
            if (given == count) ListNotClosed(limit, count, true, word);
            slots[given++] = value;
        }
        // A list that starts with 0.0 leaves a repeat list as it was.
        if (repeat && given == 0) return;
        // With five slots, "1.5 2 0.0" gives 1.5, 2, 2, 2, 2 for a repeat list and 1.5, 2, 0, 0, 0
        // for a zero list. A repeat list has at least one value here, so slots[given - 1] exists;
        // a zero list that starts with 0.0 is cleared.
        for (int i = given; i < count; ++i) slots[i] = repeat ? slots[given - 1] : 0.0;
    }

    void ReadIntegerList(int* slots) {
        int given = 0;
        Word word;
        for (;;) {
            const double value = ListNumber("N_ATOMS", N_ATOMS, word);
            // Slots beyond the values given keep what they held. Because the test precedes
            // truncation, 0.4 does not end the list but is stored as 0.
            if (value == 0.0) return; // the terminator is tested on the real value
            if (given == N_ATOMS) ListNotClosed("N_ATOMS", N_ATOMS, true, word);
            Truncated(value, slots[given++]);
        }
    }

    void ReadSpecies(std::vector<Atom>& atoms) {
        const char* what = "a symbol, an atomic number, a mass (amu) and a Debye temperature (K)";
        Atom atom;
        Word symbol;
        const bool read = words_.Next(symbol);
        if (!read) NotRead(what, read, symbol);
        CheckLength(symbol);
        // Two characters of the symbol are kept at most; for a one-letter symbol the second place
        // is already the closing NUL.
        atom.Symbol[0] = symbol.Text[0];
        atom.Symbol[1] = symbol.Text.size() > 1 ? symbol.Text[1] : '\0';
        atom.Symbol[2] = '\0';
        // The atomic number is a whole number: "5.7" is a slip, not Z = 5 and a mass of 0.7.
        Word zWord;
        const bool zRead = words_.Next(zWord);
        double z;
        // NaN fails the comparison with its own truncation, and infinity fails the size bound,
        // which also keeps the conversion to int within range.
        if (!zRead || !ParseNumberWord(zWord.Text, z) || z != std::trunc(z) ||
            !(std::fabs(z) < 1e9))
            NotRead("a whole atomic number after the symbol", zRead, zWord);
        atom.Z = int(z);
        atom.W = Number(what);
        atom.TDebye = Number(what);
        // Checked before it is appended, under the number it is about to get: species count from
        // 1.
        RequireValidSpecies(atom, int(atoms.size()) + 1);
        atoms.push_back(atom);
    }

    // The targets are filled in the order listed, which must be the order of the words in the
    // text. Each number is truncated toward zero.
    void ReadIntegers(std::initializer_list<int*> targets, const char* what) {
        for (int* target : targets) Truncated(Number(what), *target);
    }

    void ReadBasisSite(std::vector<BasisSite>& basis) {
        const char* what = "species, centring type, x y z (cell fractions) and an energy (eV)";
        BasisSite site;
        ReadIntegers({&site.SpeciesA, &site.Type}, what);
        ReadVector(site.R, what);
        const double energy = Number(what);
        // The short form describes a site with one species. Both places get that species and the
        // same energy, with the whole fraction on the first, so it can be handled like a site read
        // in the full form.
        site.SpeciesB = site.SpeciesA;
        site.FractionA = 1.0;
        site.EnergyA = site.EnergyB = energy;
        basis.push_back(site);
    }

    void ReadBasisSiteFull(std::vector<BasisSite>& basis) {
        const char* what = "two species, a fraction, a centring type, x y z (cell fractions) and "
                           "two energies (eV)";
        BasisSite site;
        // The calls follow the order of the words: two species, fraction, centring type, position,
        // two energies. Moving one would shift the values that come after it.
        ReadIntegers({&site.SpeciesA, &site.SpeciesB}, what);
        site.FractionA = Number(what);
        ReadIntegers({&site.Type}, what);
        ReadVector(site.R, what);
        site.EnergyA = Number(what);
        site.EnergyB = Number(what);
        basis.push_back(site);
    }

    void ReadPairEntry(uint16_t* table) {
        int i, j, v;
        ReadIntegers({&i, &j, &v}, "two atomic numbers and a screening code");
        // Both numbers are checked before they form an index, which keeps it within 0..9999.
        if (i < 0 || i > 99 || j < 0 || j > 99)
            Fatal(ExitCode::kInvalidValue,
                  "# Error: %s %d %d %d: atomic numbers must lie in 0..99 (in %s, line %d)",
                  d_.Name, i, j, v, file_, words_.Line());
        if (v < 0 || v > 6)
            Fatal(ExitCode::kInvalidValue,
                  "# Error: %s %d %d %d: the screening code must be 0..6 (0 universal, 1 file "
                  "with derivative, 2 Thomas-Fermi, 3 Moliere, 4 Lenz-Jensen, 5 Bohr, 6 file "
                  "without derivative) (line %d)",
                  d_.Name, i, j, v, words_.Line());
        // Only the pair in the order given is set: "14 5 2" writes index 1405 and leaves 514, the
        // reversed pair, alone.
        table[i * 100 + j] = static_cast<uint16_t>(v);
    }

    void BreakLayer() {
        LayerBlock& current = *static_cast<LayerBlock*>(d_.Template);
        // The layer is appended; the block starts again empty.
        static_cast<std::vector<LayerBlock>*>(d_.Target)->push_back(current);
        // The block is assigned in place rather than replaced, so pointers registered to it remain
        // valid for the next layer.
        current = LayerBlock();
    }

    // Unlike a layer, the block is not reset after the copy: the next simulation starts from the
    // values of the one before, and the text needs to give only what changes.
    void BreakSimulation() {
        static_cast<std::vector<SimulationBlock>*>(d_.Target)->push_back(
            *static_cast<SimulationBlock*>(d_.Template));
    }
};

} // namespace

namespace {
// The parameter text into `words`: read (unless given), refused when it is no parameter text or
// holds a stray byte, its short forms written out when asked.
void LoadText(Input& in, WordStream& words) {
    std::string why;
    // Text supplied by the caller takes precedence over the file, and FileName then serves for the
    // messages only.
    if (in.TextGiven) {
        words.OpenText(in.Text);
    } else if (!words.Open(in.FileName, why)) {
        Fatal(ExitCode::kCannotOpen, "# Error: Input::ReadParameters, Can't open %s (%s)",
              in.FileName, why.c_str());
    }
    in.Text = words.Text();
    // Tested before the search for stray bytes, so text that would fail both tests is reported as
    // binary.
    if (LooksBinary(in.Text))
        Fatal(ExitCode::kCannotOpen,
              "# Error: %s is not a text file (it holds NUL bytes: UTF-16 or binary); save it as "
              "plain text (ASCII or UTF-8)",
              in.FileName);
    if (const TextFault fault = FindTextFault(in.Text); fault.Line > 0)
        Fatal(ExitCode::kStrayByte,
              "# Error: line %d of %s holds %s: \"%s\"; words are separated by plain blanks "
              "(space, tab, line end): retype the line",
              fault.Line, in.FileName, fault.What.c_str(), fault.Shown.c_str());
    // The short forms become the keywords they stand for, on their own lines.
    NameExpansion named;
    if (in.ExpandShortForms) named = ExpandNames(in.Text);
    in.Expansion = named.Description;
    // The stream is reopened only when the expansion changed something. No word has been taken
    // yet, so starting again from the beginning loses nothing.
    if (in.ExpandShortForms && named.Text != in.Text) {
        in.Text = named.Text;
        words.OpenText(in.Text);
    }
}
} // namespace

int Input::ReadParameters() {
    WordStream words;
    LoadText(*this, words);
    int matched = 0;
    // These point into Descriptors, as the keyword pointer below does, so nothing may be
    // registered while reading is under way.
    const ParameterDescriptor* layerBreak = nullptr;
    const ParameterDescriptor* simulationBreak = nullptr;
    for (const ParameterDescriptor& d : Descriptors) {
        if (d.Kind == ValueKind::LayerBreak) layerBreak = &d;
        if (d.Kind == ValueKind::SimulationBreak) simulationBreak = &d;
    }

    Word word;
    std::vector<std::string> nearMisses; // words resembling a keyword, with a value
    while (words.Next(word)) {
        // Keywords are at most 24 characters: a longer word is skipped whole.
        const ParameterDescriptor* keyword = nullptr;
        if (word.Text.size() < sizeof(ParameterDescriptor::Name)) {
            // The search does not stop at the first match: if a name is registered twice, the
            // later descriptor gets the value.
            for (const ParameterDescriptor& d : Descriptors)
                if (word.Text == d.Name) keyword = &d;
        }
        if (keyword != nullptr) {
            // The reader leaves the stream behind the value, so the loop goes on with the word
            // that follows it. A keyword given again is read again and counted again.
            ValueReader(words, *keyword, FileName).Read();
            ++matched;
        } else if (bool withValue = false;
                   const ParameterDescriptor* like =
                       NearMiss(Descriptors, word.Text, words.Peek(0), words.Peek(1), &withValue)) {
            // A word with a value is collected rather than ending the run at once, so one reading
            // reports them all. In lenient mode, or without a value, it only warns. Words that
            // resemble no keyword are passed over silently.
            if (withValue && !Lenient) {
                char line[600];
                // The word can be of any length; snprintf cuts the message to fit the buffer.
                std::snprintf(line, sizeof(line),
                              "# Error: line %d: \"%s\" is not a keyword; did you mean %s? (its "
                              "value would be skipped: write the keyword exactly, or read with "
                              "--lenient)",
                              word.Line, word.Text.c_str(), like->Name);
                nearMisses.push_back(line);
            } else {
                Warn("line %d: \"%s\" is not a keyword; did you mean %s?", word.Line,
                     word.Text.c_str(), like->Name);
            }
        }
    }
    // Every such word of the file is said, one line each, then the reading ends.
    if (!nearMisses.empty()) {
        // All but the last are printed here; the last goes through Fatal, which ends the run.
        for (size_t i = 0; i + 1 < nearMisses.size(); ++i)
            std::fprintf(stderr, "%s\n", nearMisses[i].c_str());
        Fatal(ExitCode::kNearMiss, "%s", nearMisses.back().c_str());
    }

    // Close the open blocks: the last layer is appended without a reset.
    if (layerBreak) {
        // A text without a layer break therefore still yields one layer, and two breaks yield
        // three.
        static_cast<std::vector<LayerBlock>*>(layerBreak->Target)
            ->push_back(*static_cast<LayerBlock*>(layerBreak->Template));
    }
    // The open simulation is appended in the same way, so the last one needs no break keyword
    // after it.
    if (simulationBreak) {
        static_cast<std::vector<SimulationBlock>*>(simulationBreak->Target)
            ->push_back(*static_cast<SimulationBlock*>(simulationBreak->Template));
    }
    return matched;
}
