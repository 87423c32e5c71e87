// Gold regression: fixed-seed runs of every shipped example at a small ion count, in one
// process, reduced to a digest of every finished particle's bits and the engine's step count
// per block, and compared with the digests committed beside this file. A change that is not
// meant to change the physics keeps them; one that is renews them on purpose
// (tools/renew-gold.sh) and says why in its commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "engine/trajectory.h"
#include "run/accounting.h"
#include "run/blocks.h"
#include "run_fixture.h"

namespace {

// FNV-1a over the bytes of each value (64 bits): any change of any bit moves it.
struct Digest {
    uint64_t h = 1469598103934665603ull;
    void Bytes(const void* data, size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
    void Add(double v) { Bytes(&v, sizeof v); }
    void Add(long long v) { Bytes(&v, sizeof v); }
    void Add(const Vector& v) {
        Add(v.x);
        Add(v.y);
        Add(v.z);
    }
    // Every field of a finished particle (padding excluded).
    void Add(const Particle& p) {
        for (long long v :
             {(long long)p.Species, (long long)p.Basis, (long long)p.SpeciesA,
              (long long)p.SpeciesB, (long long)p.State, (long long)p.SplitLevel,
              (long long)p.EnergySplitCount, (long long)p.Collisions, (long long)p.FreeSteps})
            Add(v);
        for (const Vector* v : {&p.R, &p.Abs, &p.Org, &p.Dir}) Add(*v);
        for (double v : {p.FractionA, p.Energy, p.Ghi, p.ImpactParameter, p.CollisionLoss, p.Weight,
                         p.Path, p.StartTime, p.Time, p.MeanLateral, p.MaxLateral})
            Add(v);
    }
};

constexpr int kTracedParticles = 200; // per block: a change shows in the first ones

// Every field of a finished particle, each as a 32-bit FNV-1a digest of its bytes, in the order
// of kFieldNames: the trace that says which quantity of which particle moved first when a
// digest fails.
const char* const kFieldNames[] = {"Species",
                                   "Basis",
                                   "SpeciesA",
                                   "SpeciesB",
                                   "State",
                                   "SplitLevel",
                                   "EnergySplitCount",
                                   "Collisions",
                                   "FreeSteps",
                                   "R",
                                   "Abs",
                                   "Org",
                                   "Dir",
                                   "FractionA",
                                   "Energy",
                                   "Ghi",
                                   "ImpactParameter",
                                   "CollisionLoss",
                                   "Weight",
                                   "Path",
                                   "StartTime",
                                   "Time",
                                   "MeanLateral",
                                   "MaxLateral"};

std::string FieldTrace(const Particle& p) {
    std::vector<std::pair<const void*, size_t>> fields;
    const long long ints[] = {p.Species,          p.Basis,      p.SpeciesA,
                              p.SpeciesB,         p.State,      p.SplitLevel,
                              p.EnergySplitCount, p.Collisions, p.FreeSteps};
    for (const long long& v : ints) fields.push_back({&v, sizeof v});
    for (const Vector* v : {&p.R, &p.Abs, &p.Org, &p.Dir}) fields.push_back({v, sizeof *v});
    const double* reals[] = {&p.FractionA,     &p.Energy,      &p.Ghi,       &p.ImpactParameter,
                             &p.CollisionLoss, &p.Weight,      &p.Path,      &p.StartTime,
                             &p.Time,          &p.MeanLateral, &p.MaxLateral};
    for (const double* v : reals) fields.push_back({v, sizeof *v});
    std::string out;
    for (const auto& [data, n] : fields) {
        uint32_t h = 2166136261u;
        const auto* b = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < n; ++i) h = (h ^ b[i]) * 16777619u;
        char hex[10];
        std::snprintf(hex, sizeof(hex), " %08x", h);
        out += hex;
    }
    return out;
}

// The trace file of a gold case: one line per finished particle, "block ion particle" and its
// field digests.
std::string TraceFile(const std::string& name) {
    std::string file = name;
    for (char& c : file)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.') c = '_';
    return std::string(ZORBEX_SOURCE_DIR) + "/tests/gold/traces/" + file + ".txt";
}

// Where the trace `now` first departs from the committed one: which particle, which quantity.
std::string FirstMove(const std::string& committed, const std::string& now) {
    std::istringstream a(committed), b(now);
    std::string was, is;
    for (;;) {
        const bool hasWas = bool(std::getline(a, was)), hasIs = bool(std::getline(b, is));
        if (!hasWas && !hasIs)
            return "the traces (the first " + std::to_string(kTracedParticles) +
                   " finished particles of each block) agree: a later particle or the steps moved";
        std::istringstream wasWords(was), isWords(is);
        int block = 0, ion = 0, particle = 0, block2 = 0, ion2 = 0, particle2 = 0;
        wasWords >> block >> ion >> particle;
        isWords >> block2 >> ion2 >> particle2;
        if (!hasWas || !hasIs || block != block2 || ion != ion2 || particle != particle2)
            return "block " + std::to_string(hasWas ? block : block2) + ", ion " +
                   std::to_string(hasWas ? ion : ion2) +
                   ": the number of finished particles "
                   "changed (committed line: \"" +
                   was + "\", now: \"" + is + "\")";
        std::string said;
        int moved = 0;
        for (const char* field : kFieldNames) {
            std::string h1, h2;
            wasWords >> h1;
            isWords >> h2;
            if (h1 != h2 && moved++ == 0) said = field;
        }
        if (moved > 0)
            return "block " + std::to_string(block) + ", ion " + std::to_string(ion) +
                   ", finished particle " + std::to_string(particle) + ": " + said +
                   " moved first (" + std::to_string(moved) + " of its " +
                   std::to_string(std::size(kFieldNames)) + " quantities moved)";
    }
}

constexpr int kGoldIons = 60; // per block

// The shipped examples and the cases beside this file (rare events, a mixed polycrystalline
// layer, two blocks), as paths relative to the source folder.
std::vector<std::string> GoldCases() {
    std::vector<std::string> cases;
    for (const char* folder : {"examples", "tests/gold/cases"})
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(ZORBEX_SOURCE_DIR) + "/" + folder))
            if (entry.path().extension() == ".in")
                cases.push_back(std::string(folder) + "/" + entry.path().filename().string());
    std::sort(cases.begin(), cases.end());
    return cases;
}

std::string GoldFile() {
    return std::string(ZORBEX_SOURCE_DIR) + "/tests/gold/digests.txt";
}

// The digests of the model before the calibration (version 1.1), which `Calibration Off`
// must keep bit for bit.
std::string UncalibratedGoldFile() {
    return std::string(ZORBEX_SOURCE_DIR) + "/tests/gold/digests_uncalibrated.txt";
}

// "example block" -> "digest steps"
std::map<std::string, std::string> ReadGold(const std::string& file = GoldFile()) {
    std::map<std::string, std::string> gold;
    std::ifstream in(file);
    std::string example, digest, steps;
    int block, ions;
    while (in >> example >> block >> ions >> digest >> steps)
        gold[example + " " + std::to_string(block)] = digest + " " + steps;
    return gold;
}

// Each block's digest and steps ("example block ions digest steps" lines) against the file's.
void ExpectDigests(const std::string& lines, const std::string& file) {
    const std::map<std::string, std::string> gold = ReadGold(file);
    std::istringstream in(lines);
    std::string name, digest, steps;
    int block, ions;
    int blocks = 0;
    while (in >> name >> block >> ions >> digest >> steps) {
        ++blocks;
        auto it = gold.find(name + " " + std::to_string(block));
        ASSERT_NE(it, gold.end()) << "no digest in " << file << " for " << name << " block "
                                  << block;
        EXPECT_EQ(it->second, digest + " " + steps) << name << " block " << block;
    }
    EXPECT_GT(blocks, 0);
}

class GoldTest : public zbxtest::RunTest, public ::testing::WithParamInterface<std::string> {
protected:
    std::ostringstream trace; // of the last run: see FieldTrace
    // One line per block: example, block, ions, digest, engine steps of the block.
    std::string RunExample(const std::string& name, const std::string& added = "") {
        return RunContent(zbxtest::ReadFile(std::string(ZORBEX_SOURCE_DIR) + "/" + name) + added,
                          name);
    }
    std::string RunContent(const std::string& content, const std::string& name) {
        const std::string base = std::filesystem::path(name).filename().string();
        trace.str("");
        SetUpRun(content, base.c_str());
        std::ostringstream lines;
        testing::internal::CaptureStdout();
        for (int b = 0; b < int(sim.Simulations.size()); ++b) {
            SimulationBlock block = sim.Simulations[b + 1 - 1];
            block.NumberOfImplants = kGoldIons;
            BeginSimulationBlock(sim, block, b);
            Digest digest;
            int traced = 0;
            const unsigned long long steps0 = sim.Tally.Engine.Steps;
            while (sim.Tally.IonNumber <= unsigned(sim.Block.NumberOfImplants)) {
                SimulateIon(TransportOf(sim));
                int particle = 0;
                for (const Particle& p : sim.Ion.Finished) {
                    digest.Add(p);
                    if (++traced > kTracedParticles) continue;
                    trace << b + 1 << " " << sim.Tally.IonNumber << " " << ++particle
                          << FieldTrace(p) << "\n";
                }
                RecordIon(sim);
            }
            EndSimulationBlock(sim, b + 1);
            char line[200];
            std::snprintf(line, sizeof(line), "%s %d %d %016llx %llu\n", name.c_str(), b + 1,
                          kGoldIons, (unsigned long long)digest.h, sim.Tally.Engine.Steps - steps0);
            lines << line;
        }
        testing::internal::GetCapturedStdout();
        return lines.str();
    }
};

} // namespace

// Renewal (ZORBEX_GOLD_RENEW set) replaces the example's lines in the file; run the cases one
// after the other (tools/renew-gold.sh), never concurrently.
TEST_P(GoldTest, ExampleGivesItsCommittedDigest) {
    const std::string example = GetParam();
    const std::string lines = RunExample(example);
    if (std::getenv("ZORBEX_GOLD_RENEW") != nullptr) {
        // The example's lines in place of its former ones (at the end when it had none).
        std::ifstream in(GoldFile());
        std::string kept, line;
        bool placed = false;
        while (std::getline(in, line)) {
            if (line.compare(0, example.size() + 1, example + " ") != 0) {
                kept += line + "\n";
            } else if (!placed) {
                kept += lines;
                placed = true;
            }
        }
        std::ofstream(GoldFile()) << kept << (placed ? "" : lines);
        std::filesystem::create_directories(
            std::filesystem::path(TraceFile(example)).parent_path());
        std::ofstream(TraceFile(example)) << trace.str();
        return;
    }
    ExpectDigests(lines, GoldFile());
    if (HasFailure()) {
        const std::string committed = zbxtest::ReadFile(TraceFile(example));
        ADD_FAILURE() << example << ": "
                      << (committed.empty() ? "no committed trace (tests/gold/traces/)"
                                            : FirstMove(committed, trace.str()));
    }
}

// The model as it was before the calibration stays one keyword away, to the bit.
TEST_P(GoldTest, CalibrationOffGivesTheUncalibratedDigest) {
    const std::string example = GetParam();
    if (ReadGold(UncalibratedGoldFile()).count(example + " 1") == 0)
        GTEST_SKIP() << example << " was written after the calibration: no digest before it";
    ExpectDigests(RunExample(example, "\nCalibration Off\n"), UncalibratedGoldFile());
}

// A file written with names runs, to the bit, as the same file written with the keywords.
class NamedFileTest : public GoldTest {};

TEST_F(NamedFileTest, RunsAsTheFileOfTheKeywordsItStandsFor) {
    const std::string named = "Ion BF2\nEnergy 20 keV\nTilt 7 Twist 22\nDose 1e14\n"
                              "Layer SiO2 2 nm\nLayer a-Si 3 nm\nSubstrate Si 100\n";
    const std::string keywords =
        "Atom B 5 11.0093055 0\nAtom F 9 18.9984032 0\nProjectiles 1 2 2 0\nENERGY 20000\n"
        "Tha 7 Phi 22\nDose 1e14\n"
        "Atom Si 14 28.0855 519\nAtom O 8 15.9994 519\n"
        "Amorphous 2 LatticeParameter 7.00708 7.00708 7.00708\n"
        "XTal 3 6 0 0 0 15 XTal 3 6 0.25 0.25 0.25 15 XTal 4 6 0.125 0.125 0.125 15\n"
        "XTal 4 6 0.125 -0.125 -0.125 15 XTal 4 6 -0.125 0.125 -0.125 15\n"
        "XTal 4 6 -0.125 -0.125 0.125 15 XMin 0 XMax 20 NextLayer\n"
        "Amorphous 2 LatticeParameter 5.43807 5.43807 5.43807\n"
        "XTal 3 6 0 0 0 15 XTal 3 6 0.25 0.25 0.25 15 XMin 20 XMax 50 NextLayer\n"
        "ABC 1 0 0 LatticeParameter 5.43 5.43 5.43\n"
        "XTal 3 6 0 0 0 15 XTal 3 6 0.25 0.25 0.25 15 XMin 50\n";
    const std::string fromNames = RunContent(named, "named.in");
    ResetRun(sim);
    zbxtest::ResetRunState(sim);
    const std::string fromKeywords = RunContent(keywords, "named.in");
    EXPECT_FALSE(fromNames.empty());
    EXPECT_EQ(fromKeywords, fromNames);
}

INSTANTIATE_TEST_SUITE_P(Examples, GoldTest, ::testing::ValuesIn(GoldCases()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST(GoldTrace, SaysWhichQuantityOfWhichParticleMovedFirst) {
    Particle p;
    p.Energy = 1000.0;
    p.Path = 12.5;
    const std::string before = "1 1 1" + FieldTrace(p) + "\n1 2 1" + FieldTrace(p) + "\n";
    Particle q = p;
    q.Path = 12.500000000000002; // the last bit of one quantity
    q.Time = 3.0;
    const std::string after = "1 1 1" + FieldTrace(p) + "\n1 2 1" + FieldTrace(q) + "\n";
    EXPECT_EQ("block 1, ion 2, finished particle 1: Path moved first (2 of its 24 quantities "
              "moved)",
              FirstMove(before, after));
    EXPECT_NE(std::string::npos,
              FirstMove(before, before + "1 2 2" + FieldTrace(p) + "\n")
                  .find("block 1, ion 2: the number of finished particles changed"));
    EXPECT_NE(std::string::npos, FirstMove(before, before).find("agree"));
}
