/*
 * Rewrites the short forms of a parameter text into full keywords in one pass. Split cuts the text
 * into words that remember their byte range and line; Run walks them and hands a short form to the
 * method that looks ahead for its values, looks names up in the shipped library and calls Replace.
 * Text outside a replacement is copied as it stands. The methods share the position `at`, the
 * species list, and the depth and open state of the layer stack, so the forms must be handled in
 * file order. Bad input ends the run through Error or Fatal.
 */
#include "input/names.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <regex>
#include <vector>

#include "input/library.h"
#include "input/near_miss.h"
#include "input/words.h"
#include "support/fatal.h"
#include "support/limits.h"

namespace {

// A word of the text with its place: the expansion replaces words in place.
struct Span {
    // Half-open byte range in the text: End is the offset just past the last character.
    size_t Begin = 0, End = 0;
    int Line = 1;
    std::string Text;
};

// Words are runs of non-blank characters, so Text is never empty and Run may read its first
// character unchecked.
std::vector<Span> Split(const std::string& text) {
    std::vector<Span> spans;
    int line = 1;
    size_t i = 0;
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    };
    while (i < text.size()) {
        if (blank(text[i])) {
            if (text[i] == '\n') ++line;
            ++i;
            continue;
        }
        Span s;
        s.Begin = i;
        s.Line = line;
        while (i < text.size() && !blank(text[i])) ++i;
        s.End = i;
        s.Text = text.substr(s.Begin, s.End - s.Begin);
        spans.push_back(s);
    }
    return spans;
}

// A number as the reader writes it back: the shortest form that reads as the same double.
std::string Exact(double v) {
    char text[40];
    // Whole numbers bypass the %g loop, which may choose an exponent: 5 MeV is written 5000000,
    // where six digits of %g would give 5e+06.
    if (v == std::trunc(v) && std::fabs(v) < 1e15) {
        std::snprintf(text, sizeof(text), "%.0f", v);
        return text;
    }
    // Seventeen significant digits bring back any finite double, so the last pass settles it.
    // 28.0855 stops at six digits, while 1/3 needs sixteen.
    for (int digits = 6; digits <= 17; ++digits) {
        std::snprintf(text, sizeof(text), "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    return text;
}

// `format` must hold exactly one conversion, for a double; a result past 63 characters is cut.
std::string Fixed(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof(text), format, v);
    return text;
}

// The known names nearest to `word` (edit distance, case ignored), at most three.
std::string Nearest(const std::string& word, const std::vector<std::string>& known) {
    std::vector<std::pair<int, std::string>> ranked;
    for (const std::string& name : known) ranked.push_back({EditDistance(word, name), name});
    // Stable, so names at the same distance keep their order in `known`.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string out;
    for (size_t i = 0; i < ranked.size() && i < 3; ++i) out += (i ? ", " : "") + ranked[i].second;
    return out;
}

// One entry per Atom keyword, found in the text or written by an expansion. Its index plus one is
// the species number that Projectiles, XTal and XTal2 refer to, so entries must be added in the
// order the Atom keywords stand in the output.
struct Species {
    std::string Symbol;
    int Z = 0;
    double Mass = 0.0, Debye = 0.0;
};

// Keeps a reference to the text, so that string must outlive the object. `words` does not change
// after construction, which keeps the pointers from Next valid while `at` moves on.
struct Expander {
    explicit Expander(const std::string& t) : text(t), words(Split(t)) {}
    const std::string& text;
    std::vector<Span> words;
    size_t at = 0; // the word being read
    std::vector<Species> species;
    std::vector<ElementData> elements;
    bool layerOpen = false; // the current layer block holds keywords
    int layersClosed = 0;   // NextLayer seen or written
    double depth = 0.0;     // Å, the bottom of the layers so far
    std::string out;        // the text written so far
    size_t copied = 0;      // the text is copied up to here
    std::string description;

    // Reports the line of the word at `at`, so call it before Replace moves on, while `at` still
    // stands on the short form's keyword. A message longer than the buffer is cut. The attribute
    // counts the hidden `this` as argument 1, hence 3 and 4.
    [[noreturn]] void Error(int code, const char* format, ...)
        __attribute__((format(printf, 3, 4))) {
        char message[900];
        va_list args;
        va_start(args, format);
        std::vsnprintf(message, sizeof(message), format, args);
        va_end(args);
        Fatal(code, "# Error: line %d: %s", words[at].Line, message);
    }

    // Looks ahead without moving: 0 is the current word, and null means the text ends before the
    // word asked for.
    const Span* Next(size_t ahead) const {
        return at + ahead < words.size() ? &words[at + ahead] : nullptr;
    }
    bool NumberAt(size_t ahead, double& v) const {
        const Span* s = Next(ahead);
        return s && ParseNumberWord(s->Text, v);
    }
    // Writes `expansion` for the words at .. at + count - 1 (newlines between them kept).
    void Replace(size_t count, const std::string& expansion) {
        out.append(text, copied, words[at].Begin - copied);
        out += expansion;
        // Newlines between the replaced words go behind the expansion, so later words stay on
        // their line: "Energy 5", a newline and "keV" become "ENERGY 5000" and one newline.
        for (size_t k = 1; k < count; ++k) {
            const size_t from = words[at + k - 1].End, to = words[at + k].Begin;
            out.append(size_t(std::count(text.begin() + from, text.begin() + to, '\n')), '\n');
        }
        copied = words[at + count - 1].End;
        at += count;
    }

    // Read once, at the first Ion whose word reads as a formula; texts without one skip this read.
    void LoadElementTable() {
        if (!elements.empty()) return;
        std::string error;
        if (!LoadElements(elements, error))
            Fatal(ExitCode::kCannotOpen, "# Error: %s", error.c_str());
    }
    // The match is case-sensitive. The pointer goes into `elements`, which is not refilled once it
    // holds entries.
    const ElementData* Element(const std::string& symbol) {
        LoadElementTable();
        for (const ElementData& e : elements)
            if (e.Symbol == symbol) return &e;
        return nullptr;
    }

    // The species number of an element of this mass and Debye temperature, written with Atom
    // into `atoms` when the file has none yet.
    int SpeciesOf(const std::string& symbol, int Z, double mass, double debye, std::string& atoms) {
        // Mass and Debye temperature must match exactly. ExpandIon asks with Debye 0, so silicon
        // as a projectile and silicon in a layer with a nonzero Debye temperature become two
        // species.
        for (size_t i = 0; i < species.size(); ++i)
            if (species[i].Symbol == symbol && species[i].Mass == mass && species[i].Debye == debye)
                return int(i) + 1;
        species.push_back({symbol, Z, mass, debye});
        // The new entry is already counted here: a run may fill N_ATOMS species, and one more ends
        // it.
        if (species.size() > size_t(N_ATOMS))
            Error(ExitCode::kTooManySpecies, "%s needs species %zu: a run has at most %d",
                  words[at].Text.c_str(), species.size(), N_ATOMS);
        // The caller has to write `atoms` ahead of the keywords that use the returned number.
        atoms += "Atom " + symbol + " " + std::to_string(Z) + " " + Exact(mass) + " " +
                 Exact(debye) + " ";
        return int(species.size());
    }

    void Run();
    void RecordAtom();
    void ExpandIon();
    void ExpandEnergy();
    void ExpandAngle(const char* keyword);
    void ExpandLayer(bool substrate);
    double Thickness(const std::string& name, double value);
    bool FindMaterial(const std::string& name, bool meant, Material& m, double& x);
    std::string LayerKeywords(const Material& m, double x, const std::string& name, double top,
                              double bottom, std::string& atoms);
    std::string Orientation(const Material& m, const std::string& word, const std::string& name);
};

// Explicit Atom keywords take species numbers in file order, as the reader gives them.
void Expander::RecordAtom() {
    // An entry is added even when values are absent, so the numbers of later species stay in step
    // with the Atom keywords. `at` is left alone; Run steps over the word.
    Species s;
    double z = 0.0;
    if (const Span* symbol = Next(1)) s.Symbol = symbol->Text.substr(0, 2);
    if (NumberAt(2, z)) s.Z = int(z);
    NumberAt(3, s.Mass);
    NumberAt(4, s.Debye);
    species.push_back(s);
}

// Ion B · Ion 10B · Ion BF2 · Ion As2: the projectile's atoms, each the isotope an implanter
// selects (the most abundant one unless a mass number leads it).
void Expander::ExpandIon() {
    // The whole word must be made of element parts, or the line is taken as prose and left alone.
    // Digits after a symbol are its count, so just the first element can carry a mass number:
    // 10BF2 is one 10B and two F.
    static const std::regex formula("^(([0-9]*)([A-Z][a-z]?)([0-9]*))+$");
    static const std::regex part("([0-9]*)([A-Z][a-z]?)([0-9]*)");
    const Span* name = Next(1);
    if (!name || !std::regex_match(name->Text, formula)) {
        ++at; // free text
        return;
    }
    LoadElementTable();
    std::string atoms, projectiles, said;
    int count = 0;
    for (auto it = std::sregex_iterator(name->Text.begin(), name->Text.end(), part);
         it != std::sregex_iterator(); ++it) {
        const std::string symbol = (*it)[2];
        const ElementData* e = Element(symbol);
        if (!e) {
            // The whole word is compared, not the bad symbol alone, which is why common molecules
            // join the list: Bf2 reads as the symbol Bf with count 2, and BF2 comes out nearest
            // because case is ignored.
            std::vector<std::string> known;
            for (const ElementData& d : elements) known.push_back(d.Symbol);
            for (const char* m : {"BF2", "As2", "P2"}) known.push_back(m);
            Error(ExitCode::kUnknownName, "Ion %s: %s is not an element; nearest: %s",
                  name->Text.c_str(), symbol.c_str(), Nearest(name->Text, known).c_str());
        }
        const Isotope* chosen = nullptr;
        if ((*it)[1].length() > 0) {
            const int massNumber = std::atoi((*it)[1].str().c_str());
            std::string natural;
            for (const Isotope& iso : e->Isotopes) {
                natural += (natural.empty() ? "" : ", ") + std::to_string(iso.MassNumber);
                if (iso.MassNumber == massNumber) chosen = &iso;
            }
            if (!chosen)
                Error(ExitCode::kUnknownName, "Ion %s: %s has no natural isotope %d (%s)",
                      name->Text.c_str(), symbol.c_str(), massNumber, natural.c_str());
        } else {
            // A strictly larger abundance is needed to replace the choice, so a tie keeps the
            // isotope listed first.
            for (const Isotope& iso : e->Isotopes)
                if (!chosen || iso.Abundance > chosen->Abundance) chosen = &iso;
            if (!chosen)
                Error(ExitCode::kUnknownName,
                      "Ion %s: %s has no natural isotope; give its mass with Atom",
                      name->Text.c_str(), symbol.c_str());
        }
        const int n = (*it)[3].length() > 0 ? std::atoi((*it)[3].str().c_str()) : 1;
        const int s = SpeciesOf(symbol, e->Z, chosen->Mass, 0.0, atoms);
        // With no earlier species, BF2 gives B number 1 and F number 2; `projectiles` becomes "1 2
        // 2 " and `count` 3, and the 0 added below closes the list.
        for (int k = 0; k < n; ++k) projectiles += std::to_string(s) + " ";
        count += n;
        said += (said.empty() ? "" : ", ") + (n > 1 ? std::to_string(n) + " x " : "") +
                std::to_string(chosen->MassNumber) + symbol + " (species " + std::to_string(s) +
                ", " + Exact(chosen->Mass) + " amu)";
    }
    if (count > N_ATOMS - 1)
        Error(ExitCode::kUnknownName, "Ion %s: a projectile has at most %d atoms",
              name->Text.c_str(), N_ATOMS - 1);
    description += "# Ion " + name->Text + ": " + said + "; Projectiles " + projectiles + "0\n";
    Replace(2, atoms + "Projectiles " + projectiles + "0");
}

// Energy 5 keV: the unit is needed (a bare number would be read as eV by ENERGY, keV by habit).
void Expander::ExpandEnergy() {
    double value;
    if (!NumberAt(1, value)) {
        ++at;
        return;
    }
    const Span* unit = Next(2);
    const std::string u = unit ? unit->Text : "";
    double factor = 0.0;
    // Units are matched with their case, and a factor left at 0 marks an unknown one. 5 keV gives
    // 5 * 1e3, written "ENERGY 5000".
    if (u == "eV") factor = 1.0;
    if (u == "keV") factor = 1e3;
    if (u == "MeV") factor = 1e6;
    // A unit in the wrong case, such as kev, ends the run rather than being guessed. A word unlike
    // any unit leaves the text untouched.
    if (factor == 0.0) {
        std::string lower = u;
        std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
        if (lower == "ev" || lower == "kev" || lower == "mev" || lower == "gev")
            Error(ExitCode::kUnknownName,
                  "Energy %s %s: the unit %s is not known; did you mean %s? (eV, keV, MeV)",
                  Next(1)->Text.c_str(), u.c_str(), u.c_str(),
                  Nearest(u, {"eV", "keV", "MeV"}).substr(0, lower == "ev" ? 2 : 3).c_str());
        // Without a unit it is the slip "Energy 5000" for ENERGY, which the reader reports
        // (exit 605; a warning with --lenient).
        ++at;
        return;
    }
    Replace(3, "ENERGY " + Exact(value * factor));
}

// Tilt 7 · Twist 22 · Miscut 4, in degrees ("deg" may follow).
void Expander::ExpandAngle(const char* keyword) {
    double value;
    if (!NumberAt(1, value)) {
        ++at;
        return;
    }
    const Span* unit = Next(2);
    // The degree word is optional. When the next word is something else it is not consumed, and
    // Run reads it as a word of its own.
    const bool degrees =
        unit && (unit->Text == "deg" || unit->Text == "degrees" || unit->Text == "\xC2\xB0"); // °
    Replace(degrees ? 3 : 2, std::string(keyword) + " " + Exact(value));
}

std::string Expander::Orientation(const Material& m, const std::string& word,
                                  const std::string& name) {
    static const std::regex cubic("^[<(\\[]?([0-9])([0-9])([0-9])[>)\\]]?$");
    static const std::regex hexagonal("^[<(\\[]?0001[>)\\]]?$");
    if (m.Phase != "crystal")
        Error(ExitCode::kUnknownName, "Substrate %s %s: %s is %s: it has no orientation",
              name.c_str(), word.c_str(), name.c_str(), m.Phase.c_str());
    std::smatch hkl;
    // The digit test refuses 000, which is no direction. Brackets are optional and are not checked
    // to be a pair; a minus sign does not match.
    if (m.Lattice == "cubic" && std::regex_match(word, hkl, cubic) &&
        word.find_first_not_of("0<>()[]") != std::string::npos) {
        const int h = std::stoi(hkl[1]), k = std::stoi(hkl[2]), l = std::stoi(hkl[3]);
        std::string abc =
            "ABC " + std::to_string(h) + " " + std::to_string(k) + " " + std::to_string(l) + " ";
        if ((h && !k && !l) || (h == k && h && !l)) return abc; // 100, 110: the derived FLAT
        // A flat along an in-plane direction: (k, -h, 0), or (0, l, -k) when h = k = 0.
        const int f[3] = {h || k ? k : 0, h || k ? -h : l, h || k ? 0 : -k};
        // The flat is perpendicular to the surface normal: 111 gives FLAT 1 -1 0, with product 1 -
        // 1 + 0 = 0, and 123 gives FLAT 2 -1 0. For 001 the second form gives FLAT 0 1 0, as the
        // first would be all zeros.
        return abc + "FLAT " + std::to_string(f[0]) + " " + std::to_string(f[1]) + " " +
               std::to_string(f[2]) + " ";
    }
    // The four-index 0001 is written with three indices, the c axis being 0 0 1.
    if (m.Lattice == "hexagonal" && std::regex_match(word, hexagonal)) return "ABC 0 0 1 ";
    std::string known;
    for (const std::string& o : m.Orientations) known += (known.empty() ? "" : ", ") + o;
    Error(ExitCode::kUnknownName,
          "Substrate %s %s: %s is not a lattice direction of this %s crystal (%s%s)", name.c_str(),
          word.c_str(), word.c_str(), m.Lattice.c_str(), known.c_str(),
          m.Lattice == "cubic" ? ", or any hkl of three digits" : "");
}

std::string Expander::LayerKeywords(const Material& m, double x, const std::string& name,
                                    double top, double bottom, std::string& atoms) {
    // An open block must be closed first, or these keywords would land in the layer before.
    // ExpandLayer updates the layer state after this call, so layerOpen still describes the
    // previous layer here.
    std::string k = layerOpen ? "NextLayer " : "";
    const int amorphous = m.Phase == "crystal" ? 0 : m.Phase == "polycrystal" ? 1 : 2;
    double a[3] = {m.Cell[0], m.Cell[1], m.Cell[2]};
    // The edge is interpolated linearly between the two elements and used for all three axes, so
    // an alloy cell comes out cubic: edges 5.43 and 5.65 with x = 0.2 give 4.344 + 1.13 = 5.474.
    if (!m.AlloyA.empty()) a[0] = a[1] = a[2] = (1.0 - x) * m.EdgeA + x * m.EdgeB; // Vegard
    k += "Amorphous " + std::to_string(amorphous) + " LatticeParameter " + Exact(a[0]) + " " +
         Exact(a[1]) + " " + Exact(a[2]) + " ";
    if (m.Angles[0] != 90.0 || m.Angles[1] != 90.0 || m.Angles[2] != 90.0)
        k += "Angles " + Exact(m.Angles[0]) + " " + Exact(m.Angles[1]) + " " + Exact(m.Angles[2]) +
             " ";
    // Species are requested site by site, so an element of the entry that no site uses gets no
    // Atom keyword. Repeated sites find the species made for the first one.
    auto speciesOf = [&](const std::string& symbol, double& displacement) {
        for (const MaterialElement& e : m.Elements)
            if (e.Symbol == symbol) {
                displacement = e.Displacement;
                return SpeciesOf(e.Symbol, e.Z, e.Mass, e.Debye, atoms);
            }
        Error(ExitCode::kCannotOpen, "%s: site of %s, an element the entry does not give",
              m.Path.c_str(), symbol.c_str());
    };
    for (const MaterialSite& s : m.Sites) {
        const std::string where = std::to_string(s.Type) + " " + Exact(s.R[0]) + " " +
                                  Exact(s.R[1]) + " " + Exact(s.R[2]) + " ";
        double ea = 0.0, eb = 0.0;
        if (m.AlloyA.empty()) {
            const int sa = speciesOf(s.Symbol, ea);
            k += "XTal " + std::to_string(sa) + " " + where + Exact(ea) + " ";
        } else {
            // An alloy site ignores its own symbol and takes both elements, with the share of
            // AlloyA: Si0.8Ge0.2 writes 0.8.
            const int sa = speciesOf(m.AlloyA, ea), sb = speciesOf(m.AlloyB, eb);
            k += "XTal2 " + std::to_string(sa) + " " + std::to_string(sb) + " " + Exact(1.0 - x) +
                 " " + where + Exact(ea) + " " + Exact(eb) + " ";
        }
    }
    k += "Material[ " + name + " ] XMin " + Exact(top);
    // An infinite bottom is expressed by leaving XMax out.
    if (std::isfinite(bottom)) k += " XMax " + Exact(bottom);
    // What the layer amounts to, against the library's value.
    Material sized = m;
    // The interpolated edges go into a copy, since the densities in the description must belong to
    // this composition and not to the entry's own cell.
    for (int i = 0; i < 3; ++i) sized.Cell[i] = a[i];
    if (!m.AlloyA.empty()) {
        // The mean mass of the alloy's sites.
        for (MaterialElement& e : sized.Elements)
            if (e.Symbol == m.AlloyA)
                for (const MaterialElement& b : m.Elements)
                    if (b.Symbol == m.AlloyB) e.Mass = (1.0 - x) * e.Mass + x * b.Mass;
    }
    // Counts the layer about to be written. The first has nothing closed or open and gets 1; the
    // second finds the first still open and gets 0 + 2; the third gets 1 + 2. After a NextLayer in
    // the text, nothing is open and the closed count plus 1 is right.
    const int number = layersClosed + (layerOpen ? 2 : 1);
    description += "# Layer " + std::to_string(number) + ": " + name + ", " + m.Phase + ", " +
                   Fixed("%g", top) + " to " +
                   (std::isfinite(bottom) ? Fixed("%g A", bottom) : std::string("the end")) + ": " +
                   Fixed("%.4g g/cm3", CellMassDensity(sized)) +
                   (m.Density > 0.0 ? Fixed(" (library %.4g)", m.Density) : std::string("")) +
                   ", " + Fixed("%.4g atoms/cm3", CellAtomDensity(sized)) + ", cell " +
                   Fixed("%.5g A", a[0]) + (m.Title.empty() ? "" : " (" + m.Title + ")") + "\n";
    return k;
}

// The library's entry of `name` (Si0.8Ge0.2: SiGe with x = 0.2). False for a name that is not
// one when the user did not mean one (`meant` false); an error when they did.
bool Expander::FindMaterial(const std::string& name, bool meant, Material& m, double& x) {
    static const std::regex alloy("^Si([0-9]*\\.?[0-9]+)Ge([0-9]*\\.?[0-9]+)$");
    const char* keyword = words[at].Text.c_str();
    std::smatch parts;
    std::string entry = name;
    x = 0.0;
    if (std::regex_match(name, parts, alloy)) {
        const double one = std::stod(parts[1]) + std::stod(parts[2]);
        x = std::stod(parts[2]);
        // The fractions are decimal text turned into doubles, so their sum is compared with a
        // tolerance. Percentages fail here: Si80Ge20 adds up to 100.
        if (std::fabs(one - 1.0) > 1e-9)
            Error(ExitCode::kUnknownName, "%s %s: the fractions of Si and Ge add up to %g, not 1",
                  keyword, name.c_str(), one);
        entry = "SiGe";
    }
    std::string error;
    // Plain SiGe has an entry but no composition, so it is refused although it loads; the
    // fractions have to be in the name.
    if (LoadMaterial(entry, m, error) && !(entry == "SiGe" && name == "SiGe")) return true;
    const std::vector<std::string> known = MaterialNames();
    // An empty list is taken as a missing library, not a wrong name. The test stands before the
    // one on `meant`, so it ends the run in both cases.
    if (known.empty())
        Fatal(ExitCode::kCannotOpen,
              "# Error: line %d: %s %s: the material library is not found (%s)", words[at].Line,
              keyword, name.c_str(), error.c_str());
    if (!meant) return false;
    std::string all;
    for (const std::string& n : known) all += (all.empty() ? "" : ", ") + n;
    Error(ExitCode::kUnknownName,
          "%s %s: no such material; nearest: %s (the library: %s; Si(1-x)Ge(x) as Si0.8Ge0.2)",
          keyword, name.c_str(), Nearest(name, known).c_str(), all.c_str());
}

// The thickness (Å) of "Layer NAME value unit", the unit being the word after the value.
double Expander::Thickness(const std::string& name, double value) {
    // The caller has already read a number at word 2, so Next(2) is not null in the messages
    // below. A missing unit becomes an empty string and fails as unknown.
    const Span* unit = Next(3);
    const std::string u = unit ? unit->Text : "";
    double factor = 0.0;
    if (u == "A" || u == "\xC3\x85") factor = 1.0; // Å
    if (u == "nm") factor = 10.0;
    // The micro sign and the Greek letter mu look alike but differ in UTF-8, so both spellings are
    // listed.
    if (u == "um" || u == "\xC2\xB5m" || u == "\xCE\xBCm") factor = 1e4; // µm, μm
    if (factor == 0.0)
        Error(ExitCode::kUnknownName,
              "Layer %s %s %s: the unit of the thickness is not known; nearest: %s (A, nm, um)",
              name.c_str(), Next(2)->Text.c_str(), u.c_str(),
              Nearest(u, {"A", "nm", "um"}).c_str());
    // Written as a negation so that NaN is refused too.
    if (!(value > 0.0))
        Error(ExitCode::kInvalidValue, "Layer %s %s %s: the thickness must be greater than 0",
              name.c_str(), Next(2)->Text.c_str(), u.c_str());
    return value * factor;
}

// Layer SiO2 10 nm (from the bottom of the layers before it) · Substrate Si 100 (to the end).
void Expander::ExpandLayer(bool substrate) {
    static const std::regex nameLike("^[A-Za-z][A-Za-z0-9.\\-]*$");
    const Span* nameWord = Next(1);
    double thickness = 0.0;
    const bool withThickness = NumberAt(2, thickness);
    if (!nameWord || !std::regex_match(nameWord->Text, nameLike)) {
        // "Layer 10 nm": a thickness without its material would be read as free text and the
        // layer silently left out.
        const Span* unit = Next(2);
        // A number read at word 1 also proves that nameWord is not null, which the message relies
        // on.
        double number = 0.0;
        if (!substrate && NumberAt(1, number) && unit &&
            std::regex_match(unit->Text, std::regex("^(A|nm|um|\xC3\x85|\xC2\xB5m|\xCE\xBCm)$")))
            Error(ExitCode::kValueNotRead,
                  "Layer %s %s: the material is missing: Layer MATERIAL THICKNESS UNIT (Layer "
                  "SiO2 10 nm)",
                  nameWord->Text.c_str(), unit->Text.c_str());
        ++at;
        return;
    }
    const std::string name = nameWord->Text;
    // A word of a description ("Layer by layer") is not a material: only a near name is.
    const bool meant =
        substrate ? std::isupper(static_cast<unsigned char>(name[0])) != 0 : withThickness;
    // For a layer the number after the name shows intent; a substrate has no such number, so a
    // capital first letter decides.
    Material m;
    double x = 0.0;
    if (!FindMaterial(name, meant, m, x)) {
        ++at;
        return;
    }
    size_t used = 2;
    // A layer starts where the one before it ended. After SiO2 10 nm at the surface, depth is 100
    // Å, and a following substrate gets XMin 100 and no XMax.
    double top = depth, bottom = INFINITY;
    std::string frame;
    if (!substrate) {
        // Reached when the word does name a library material, as in "Layer Si" with no number
        // behind it; a word that is no material has already returned.
        if (!withThickness)
            Error(ExitCode::kValueNotRead,
                  "Layer %s needs a thickness and its unit: Layer %s 10 nm", name.c_str(),
                  name.c_str());
        bottom = depth + Thickness(name, thickness);
        used = 4;
    } else if (const Span* o = Next(2);
               o && std::regex_match(o->Text, std::regex("^[<(\\[]?[0-9]+[>)\\]]?$"))) {
        // Any run of digits after the name counts as an orientation, so Orientation can report a
        // bad one instead of leaving it in the text.
        frame = Orientation(m, o->Text, name);
        used = 3;
    } else if (m.Phase == "crystal") {
        // A crystal without a stated direction gets 0001 or 100; other phases get no wafer frame.
        frame = m.Lattice == "hexagonal" ? "ABC 0 0 1 " : "ABC 1 0 0 ";
    }
    std::string atoms;
    const std::string layer = LayerKeywords(m, x, name, top, bottom, atoms);
    if (!frame.empty()) description += "#   wafer frame: " + frame + "\n";
    // The Atom keywords come first because the layer text refers to their numbers. `used` covers
    // the keyword too: 4 words for a layer, 2 or 3 for a substrate.
    Replace(used, atoms + frame + layer);
    if (layerOpen) ++layersClosed; // the expansion's own NextLayer closed the layer before
    layerOpen = true;
    // A substrate has no finite bottom and leaves depth as it was.
    if (std::isfinite(bottom)) depth = bottom;
}

// Reads the words of the original text, so expansions are not scanned again. Every path through
// the loop must move `at` forward by at least one word, or it would not end.
void Expander::Run() {
    static const char* const kLayerWords[] = {
        "Amorphous", "LatticeParameter", "Angles",    "XTal",     "XTal2", "XMin",
        "XMax",      "EDTFile[",         "EDTCreate", "Material["};
    while (at < words.size()) {
        const std::string& w = words[at].Text;
        // Skipping to the closing bracket keeps a title such as "Text[ Ion B ]" from being
        // expanded. Without a closing bracket the skip runs to the end of the text.
        if (w.size() > 1 && w.back() == '[') { // a text value: its words are not read
            while (++at < words.size() && words[at].Text[0] != ']') {
            }
            ++at;
            continue;
        }
        if (w == "Atom") RecordAtom();
        if (w == "NextLayer") {
            layerOpen = false;
            ++layersClosed;
        }
        // Hand-written layer keywords open the block as well, so that a short form after them
        // begins with NextLayer.
        if (std::find(std::begin(kLayerWords), std::end(kLayerWords), w) != std::end(kLayerWords))
            layerOpen = true;
        double v;
        // A hand-written XMax moves the stack's bottom, so a Layer short form after it starts
        // there.
        if (w == "XMax" && NumberAt(1, v)) depth = v;
        if (w == "Ion") {
            ExpandIon();
        } else if (w == "Energy") {
            ExpandEnergy();
        } else if (w == "Tilt") {
            ExpandAngle("Tha");
        } else if (w == "Twist") {
            ExpandAngle("Phi");
        } else if (w == "Miscut") {
            ExpandAngle("Cut_Tha");
        } else if (w == "Layer" || w == "Substrate") {
            ExpandLayer(w == "Substrate");
        } else {
            ++at;
        }
    }
    // Copies what follows the last replacement. With no replacement `copied` is still 0 and the
    // whole text comes back unchanged.
    out.append(text, copied, std::string::npos);
}

} // namespace

// The expander lives for this one call, within the lifetime of `text`. Run is called once, as it
// does not reset the position or the output.
NameExpansion ExpandNames(const std::string& text) {
    Expander e(text);
    e.Run();
    return {e.out, e.description};
}
