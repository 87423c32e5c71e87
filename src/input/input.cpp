#include "input/input.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <string>

#include "run/simulation.h"
#include "structure/atom.h"
#include "structure/layers.h"
#include "support/fatal.h"

Input::Input(const char* fileName) {
    SetFileName(fileName);
}

Input::~Input() {
    Descriptors.Clear();
}

void Input::SetFileName(const char* fileName) {
    if (std::strlen(fileName) >= sizeof(FileName))
        Fatal(ExitCode::kCannotOpen, "# Error: Input::ReadParameters, file name too long: %s",
              fileName);
    std::strcpy(FileName, fileName);
}

void Input::Register(const char* name, ValueKind kind, void* target, void* templateBlock,
                     size_t size) {
    ZBX_CHECK(std::strlen(name) < sizeof(ParameterDescriptor::Name));
    ParameterDescriptor d;
    std::strcpy(d.Name, name);
    d.Kind = kind;
    d.Target = target;
    d.Template = templateBlock;
    d.Size = size;
    Descriptors.Add(d);
}

namespace {

// Reads the value of one keyword occurrence. A number that does not read puts the stream in
// its failed state: the reading of the file then ends, and the target keeps what it held.
class ValueReader {
public:
    ValueReader(std::ifstream& in, const ParameterDescriptor& d, const char* file)
        : in_(in), d_(d), file_(file) {}

    void Read() {
        switch (d_.Kind) {
        case ValueKind::Integer:
            ReadInteger(*static_cast<int*>(d_.Target));
            break;
        case ValueKind::Real:
            ReadReal(*static_cast<double*>(d_.Target));
            break;
        case ValueKind::Vector:
            ReadVector(*static_cast<Vector*>(d_.Target));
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
            ReadSpecies(*static_cast<List<Atom>*>(d_.Target));
            break;
        case ValueKind::BasisSite:
            ReadBasisSite(*static_cast<List<BasisSite>*>(d_.Target));
            break;
        case ValueKind::BasisSiteFull:
            ReadBasisSiteFull(*static_cast<List<BasisSite>*>(d_.Target));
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
    std::ifstream& in_;
    const ParameterDescriptor& d_;
    const char* file_;

    // A number truncated toward zero; values beyond the 32-bit range are refused.
    bool Truncated(double value, int& out) {
        double t = std::trunc(value);
        if (!(t >= -2147483648.0 && t <= 2147483647.0))
            Fatal(ExitCode::kInvalidValue,
                  "# Error: Input::ReadParameters, %s: %g is not an integer of 32 bits in %s",
                  d_.Name, value, file_);
        out = static_cast<int>(t);
        return true;
    }
    bool ReadNumber(double& value) { return static_cast<bool>(in_ >> value); }

    void ReadInteger(int& target) {
        double value;
        if (ReadNumber(value)) Truncated(value, target);
    }
    void ReadReal(double& target) {
        double value;
        if (ReadNumber(value)) target = value;
    }
    void ReadVector(Vector& target) {
        Vector v;
        if (in_ >> v) target = v;
    }

    // One value word into a 256-character buffer: longer words are refused.
    bool ReadWord(std::string& word) {
        if (!(in_ >> word)) return false;
        if (word.size() >= size_t(kValueWordSize))
            Fatal(ExitCode::kWordTooLong,
                  "# Error: Input::ReadParameters, %s: a word of %zu characters (at most %d) in %s",
                  d_.Name, word.size(), kValueWordSize - 1, file_);
        return true;
    }

    void ReadBoolean(int& target) {
        std::string word;
        if (!ReadWord(word)) return;
        if (word == "On" || word == "Yes" || word == "1") {
            target = 1;
        } else if (word == "Off" || word == "No" || word == "0") {
            target = 0;
        } else {
            Fatal(ExitCode::kBooleanWord, "# Boolean error (%s) in: %s", d_.Name, file_);
        }
    }

    void ReadText(char* target) {
        target[0] = '\0';
        size_t length = 0;
        std::string word;
        for (;;) {
            if (!ReadWord(word))
                Fatal(ExitCode::kIncompleteText,
                      "# Error: Input::ReadParameters, Incomplete string in %s", file_);
            if (word[0] == ']') return;
            if (length + word.size() + 1 >= d_.Size)
                Fatal(ExitCode::kWordTooLong,
                      "# Error: Input::ReadParameters, %s: text longer than %zu characters in %s",
                      d_.Name, d_.Size - 1, file_);
            std::memcpy(target + length, word.data(), word.size());
            length += word.size();
            target[length++] = ' ';
            target[length] = '\0';
            if (in_.eof())
                Fatal(ExitCode::kIncompleteText,
                      "# Error: Input::ReadParameters, Incomplete string in %s", file_);
        }
    }

    [[noreturn]] void ListNotClosed(const char* limitName, int limit) {
        std::fprintf(stderr, "# Error: Input::ReadParameters, %s token must end with 0.0\n",
                     d_.Name);
        Fatal(ExitCode::kListNotClosed, "%s = %d", limitName, limit);
    }

    void ReadRealList(double* slots, bool repeat) {
        int given = 0;
        for (;;) {
            double value;
            if (!ReadNumber(value)) ListNotClosed("MAXLAYER", MAXLAYER);
            if (value == 0.0) break;
            if (given == MAXLAYER) ListNotClosed("MAXLAYER", MAXLAYER);
            slots[given++] = value;
        }
        // A list that starts with 0.0 leaves a repeat list as it was.
        if (repeat && given == 0) return;
        for (int i = given; i < MAXLAYER; ++i) slots[i] = repeat ? slots[given - 1] : 0.0;
    }

    void ReadIntegerList(int* slots) {
        int given = 0;
        for (;;) {
            double value;
            if (!ReadNumber(value)) ListNotClosed("N_ATOMS", N_ATOMS);
            if (value == 0.0) return; // the terminator is tested on the real value
            if (given == N_ATOMS) ListNotClosed("N_ATOMS", N_ATOMS);
            Truncated(value, slots[given++]);
        }
    }

    void ReadSpecies(List<Atom>& atoms) {
        Atom atom;
        std::string symbol;
        if (!ReadWord(symbol)) return;
        atom.Symbol[0] = symbol[0];
        atom.Symbol[1] = symbol.size() > 1 ? symbol[1] : '\0';
        atom.Symbol[2] = '\0';
        if (!(in_ >> atom.Z >> atom.W >> atom.TDebye)) return;
        RequireValidSpecies(atom, atoms.NumberOfElements() + 1);
        atoms.Add(atom);
    }

    bool ReadIntegers(std::initializer_list<int*> targets) {
        for (int* target : targets) {
            double value;
            if (!ReadNumber(value)) return false;
            Truncated(value, *target);
        }
        return true;
    }

    void ReadBasisSite(List<BasisSite>& basis) {
        BasisSite site;
        double energy;
        if (!ReadIntegers({&site.SpeciesA, &site.Type})) return;
        if (!(in_ >> site.R >> energy)) return;
        site.SpeciesB = site.SpeciesA;
        site.FractionA = 1.0;
        site.EnergyA = site.EnergyB = energy;
        basis.Add(site);
    }

    void ReadBasisSiteFull(List<BasisSite>& basis) {
        BasisSite site;
        if (!ReadIntegers({&site.SpeciesA, &site.SpeciesB})) return;
        if (!(in_ >> site.FractionA)) return;
        if (!ReadIntegers({&site.Type})) return;
        if (!(in_ >> site.R >> site.EnergyA >> site.EnergyB)) return;
        basis.Add(site);
    }

    void ReadPairEntry(uint16_t* table) {
        int i, j, v;
        if (!ReadIntegers({&i, &j, &v})) return;
        if (i < 0 || i > 99 || j < 0 || j > 99)
            Fatal(ExitCode::kInvalidValue,
                  "# Error: %s %d %d %d: atomic numbers must lie in 0..99 (in %s)", d_.Name, i, j,
                  v, file_);
        table[i * 100 + j] = static_cast<uint16_t>(v); // -1 becomes 65535, which acts as 0
    }

    void BreakLayer() {
        LayerBlock& current = *static_cast<LayerBlock*>(d_.Template);
        // The appended copy takes over the basis nodes; the block starts again empty.
        static_cast<List<LayerBlock>*>(d_.Target)->Add(current);
        current = LayerBlock();
    }

    void BreakSimulation() {
        static_cast<List<SimulationBlock>*>(d_.Target)->Add(
            *static_cast<SimulationBlock*>(d_.Template));
    }
};

} // namespace

int Input::ReadParameters() {
    std::ifstream in(FileName);
    if (!in)
        Fatal(ExitCode::kCannotOpen, "# Error: Input::ReadParameters, Can't open %s", FileName);
    int matched = 0;
    const ParameterDescriptor* layerBreak = nullptr;
    const ParameterDescriptor* simulationBreak = nullptr;
    for (auto* node = Descriptors.NumberOfElements() ? Descriptors.First() : nullptr; node;
         node = Descriptors.Next()) {
        if (node->Data.Kind == ValueKind::LayerBreak) layerBreak = &node->Data;
        if (node->Data.Kind == ValueKind::SimulationBreak) simulationBreak = &node->Data;
    }

    std::string word;
    while (in >> word) {
        // Keywords are at most 24 characters: a longer word is skipped whole.
        if (word.size() < sizeof(ParameterDescriptor::Name)) {
            for (auto* node = Descriptors.NumberOfElements() ? Descriptors.First() : nullptr; node;
                 node = Descriptors.Next()) {
                if (word == node->Data.Name) {
                    ValueReader(in, node->Data, FileName).Read();
                    ++matched;
                }
            }
        }
        if (in.eof()) break;
    }
    in.close();

    // Close the open blocks: the last layer is appended without a reset.
    if (layerBreak) {
        static_cast<List<LayerBlock>*>(layerBreak->Target)
            ->Add(*static_cast<LayerBlock*>(layerBreak->Template));
    }
    if (simulationBreak) {
        static_cast<List<SimulationBlock>*>(simulationBreak->Target)
            ->Add(*static_cast<SimulationBlock*>(simulationBreak->Template));
    }
    return matched;
}
