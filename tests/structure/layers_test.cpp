/*
 * Checks greatest common divisors, the naming of density tables, the layer summary, layer
 * validation and the full layer build. The fixture owns one target model with three species. Its
 * build helper puts a parameter block into the model, runs the builder, then takes back the block
 * and the crystals, so one test can build the same target several times. Species numbers are
 * 1-based positions in the atom list, and site counts leave slot 0 unused. Density tables that a
 * build creates stay allocated until the test releases them.
 */
#include "structure/layers.h"
#include "structure/target_model.h"

#include <gtest/gtest.h>

#include <memory>

#include <vector>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <sys/stat.h>

#include "density/edt1d.h"
#include "run/simulation.h"
#include "structure/atom.h"
#include "structure/thermal.h"
#include "support/frame.h"
#include "test_util.h"

namespace {
// With speciesB left at -1 the site is pure: both species fields get the same number. A mixed site
// names both species, and fraction is the share of the first.
BasisSite Basis(int species, double x, double y, double z, int type = FACE_CENTERED,
                int speciesB = -1, double fraction = 1.0) {
    BasisSite b;
    b.SpeciesA = species;
    b.SpeciesB = speciesB < 0 ? species : speciesB;
    b.FractionA = fraction;
    b.Type = type;
    b.R = Vector(x, y, z);
    b.EnergyA = b.EnergyB = 15.0;
    return b;
}

class LayersTest : public ::testing::Test {
protected:
    // Must be declared before target: members are initialised in declaration order, and the
    // reference binds to the object this pointer owns.
    std::unique_ptr<TargetModel> model = std::make_unique<TargetModel>();
    TargetModel& target = *model;
    void SetUp() override {
        // The order fixes the species numbers used in the tests: Ga is 1, As is 2, Si is 3.
        target.Atoms.push_back(Atom("Ga", 69.72, 31, 240.0));
        target.Atoms.push_back(Atom("As", 74.92, 33, 285.0));
        target.Atoms.push_back(Atom("Si", 28.086, 14, 519.0));
    }
    // Builds the layers with the builder's `block`, into `crystals` (the caller's to release);
    // lattice pictures go to the current directory. The block gets the target's range.
    void Build(LayerParameterBlock& block, std::vector<Crystal>& crystals, int needTables,
               int verbose) {
        target.Extent = block;
        BuildLayers(target, "", needTables, verbose);
        block = target.Extent;
        crystals = std::move(target.Crystals); // the density tables are the caller's now
        // A moved-from vector is valid but its contents are unspecified; clearing it gives the
        // next build on the same target an empty list.
        target.Crystals.clear();
    }
    // Puts the values in slots 1 and up, so slot k holds the count of species k. The array must
    // have room for 11 ints, which limits the list to 10 values. The return value carries nothing.
    static int Counts(std::initializer_list<int> values, int* counts) {
        std::memset(counts, 0, 11 * sizeof(int));
        int i = 1;
        for (int v : values) counts[i++] = v;
        return 0;
    }
};
} // namespace

TEST(Layers, GreatestCommonDivisor) {
    // A zero argument yields the other one, and two zeros yield 0, so a caller that divides by the
    // result must handle an all-zero set of counts itself.
    EXPECT_EQ(5, gcd(5, 0));
    EXPECT_EQ(5, gcd(0, 5));
    EXPECT_EQ(0, gcd(0, 0));
    EXPECT_EQ(6, gcd(12, 18));
    EXPECT_EQ(1, gcd(4, 2 + 1));
}

TEST_F(LayersTest, DensityTableNamesFromTheBasisCounts) {
    struct Case {
        // The list only refers to its array. Initialising the member directly inside the braces of
        // cases extends that array's life to that of cases; assigning a list later would leave it
        // dangling.
        std::initializer_list<int> counts;
        const char* name;
    };
    // The name holds the counts in lowest terms, in species order, with a 1 left unwritten: {4, 2}
    // is 2:1 and gives Ga2As, {0, 0, 4} reduces to a single Si. Species with count 0 are left out,
    // so all zeros leave the bare prefix.
    const Case cases[] = {
        {{0, 0, 4}, "EDT_Si"},      // diamond: two pure sites count 2 each
        {{2, 2}, "EDT_GaAs"},       // one site of each
        {{4, 2}, "EDT_Ga2As"},      // two Ga sites, one As site
        {{2, 1, 1}, "EDT_Ga2AsSi"}, // a mixed As/Si site counts once each
        {{0, 0, 0, 0}, "EDT_"},
    };
    for (const Case& c : cases) {
        int counts[11];
        Counts(c.counts, counts);
        char name[256];
        ComposeDensityTableName(name, sizeof(name), counts, target.Atoms);
        EXPECT_STREQ(c.name, name);
    }
}

TEST_F(LayersTest, SummaryOfALayer) {
    LayerBlock layer;
    // A value without a name of its own, so the heading falls back to UNKNOWN. Range, edges and
    // angles are not set here; the expected text therefore also pins the defaults of a new layer.
    layer.Amorphous = 7;
    std::strcpy(layer.EDTFile, "Si.edt");
    layer.Basis.push_back(Basis(3, 0, 0, 0));
    // A quarter of species 1 leaves three quarters for species 2, printed as 1 (25%)/2 (75%).
    // Energies of 15 and 20 print as a pair, while the pure site above shows its energy once.
    BasisSite mixed = Basis(1, 0.25, 0.25, 0.25, FACE_CENTERED, 2, 0.25);
    mixed.EnergyB = 20.0;
    layer.Basis.push_back(mixed);
    std::ostringstream os;
    WriteLayerSummary(os, layer);
    // The whole text is compared, so column widths, blank lines and the blank before the file name
    // count too.
    EXPECT_EQ(
        "\n==> UNKNOWN layer ( 0 to 1e+09 ) A\n"
        "    LatticeParameter (     5.431,     5.431,     5.431 ) A\n"
        "    Angles           (        90,        90,        90 )\n"
        "    EDTFile          ' Si.edt' (old)\n"
        "\n"
        "    Atom 3 : FACE CENTERED(         0,         0,         0 ) 15 eV\n"
        "    Atom 1 (25%)/2 (75%) : FACE CENTERED(      0.25,      0.25,      0.25 ) 15/20 eV\n"
        "\n",
        os.str());
    layer.Basis.clear();
}

TEST_F(LayersTest, TargetRangeAndNamesWithoutTables) {
    LayerBlock first, second;
    // The layers adjoin at 1000, so the target must run from the first layer's start, 0, to the
    // last layer's end, 5000.
    first.XMin = 0;
    first.XMax = 1000;
    first.Basis.push_back(Basis(1, 0, 0, 0));
    first.Basis.push_back(Basis(2, 0.25, 0.25, 0.25));
    second.XMin = 1000;
    second.XMax = 5000;
    second.Basis.push_back(Basis(3, 0, 0, 0));
    std::strcpy(second.EDTFile, "Si.edt "); // the text reader leaves one blank
    target.Layers.push_back(first);
    target.Layers.push_back(second);

    LayerParameterBlock block;
    block.BuildFactor = 1.5;
    std::vector<Crystal> crystals;
    testing::internal::CaptureStdout();
    Build(block, crystals, 0, 0);
    EXPECT_EQ("", testing::internal::GetCapturedStdout()); // verbose off: silent
    EXPECT_EQ(0.0, block.TargetStart);
    EXPECT_EQ(5000.0, block.TargetEnd);
    // The builder writes names back into the target's layers. The layer given no file name gets
    // one composed from its Ga and As sites, even with no table requested; the given name is kept,
    // less its trailing blank.
    EXPECT_STREQ("EDT_GaAs", target.Layers[0].EDTFile);
    EXPECT_STREQ("Si.edt", target.Layers[1].EDTFile);
    // Fatal on failure, because the next check indexes the vector.
    ASSERT_EQ(2, int(crystals.size()));
    EXPECT_EQ(nullptr, crystals[0].Density3D.Data); // tables not needed here
}

TEST_F(LayersTest, BadLayersEndWithOneLineNamingTheLayer) {
    struct Case {
        const char* what;
        // A plain function pointer suffices since the lambdas capture nothing; each one breaks a
        // single property of an otherwise valid layer.
        void (*spoil)(LayerBlock&);
        const char* message;
    };
    // The bad values include ones just past a limit: centring type 7 where 6 is the last, species
    // 4 of 3, and an edge of exactly 0. The messages are used as regular expressions, so their
    // dots match any character.
    const Case cases[] = {
        {"no basis", [](LayerBlock& l) { l.Basis.clear(); }, "layer 2, no basis sites"},
        {"type", [](LayerBlock& l) { l.Basis.front().Type = 7; },
         "layer 2, basis site 1: centring type 7 outside 1..6"},
        {"edge", [](LayerBlock& l) { l.LatticeParameter.y = 0; },
         "layer 2, LatticeParameter 5.431 0 5.431"},
        {"angle", [](LayerBlock& l) { l.Angles.z = -90; }, "layer 2, Angles 90 90 -90"},
        {"species", [](LayerBlock& l) { l.Basis.front().SpeciesA = 4; },
         "layer 2, basis site 1: species 4 is not one of the 3 species"},
    };
    for (const Case& c : cases) {
        // A fresh layer for each case keeps one fault from hiding the next.
        LayerBlock layer;
        layer.Basis.push_back(Basis(3, 0, 0, 0));
        c.spoil(layer);
        // The call ends the process, so it runs in a child whose stderr is matched against the
        // message. POSIX passes on only the low eight bits of an exit status, so 505 arrives as
        // 249.
        EXPECT_EXIT(ValidateLayer(layer, 2, 3), zbxtest::ExitsWith(505),
                    std::string("# Error: ") + c.message)
            << c.what;
        layer.Basis.clear();
    }
}

TEST_F(LayersTest, SiliconLayerCreatesItsDensityTableOnceAndThenReadsTheCache) {
    zbxtest::TempDir dir;
    ASSERT_EQ(0, mkdir("edt", 0755));
    // Works on a copy because the test later appends a line to this table; the source tree must
    // stay unchanged.
    zbxtest::WriteFile("edt/N14.den",
                       zbxtest::ReadFile(std::string(ZORBEX_SOURCE_DIR) + "/data/radial/N14.den"));
    // The trailing slash matters: the messages below show the directory joined directly to the
    // file name, as in edt/EDT_Si.
    setenv("EDTDIR", "edt/", 1);
    // With Si as the only species its number becomes 1, and N14.den is the only radial table
    // needed.
    target.Atoms.clear();
    target.Atoms.push_back(Atom("Si", 28.086, 14, 519.0));
    LayerBlock layer;
    layer.Basis.push_back(Basis(1, 0, 0, 0));
    layer.Basis.push_back(Basis(1, 0.25, 0.25, 0.25));
    target.Layers.push_back(layer);

    LayerParameterBlock block;
    block.BuildFactor = 1.5;
    std::vector<Crystal> first;
    testing::internal::CaptureStderr();
    Build(block, first, 1, 0);
    std::string err = testing::internal::GetCapturedStderr();
    // The failed lookup is reported as an error, yet the build goes on to compute the table.
    EXPECT_NE(std::string::npos, err.find("# Error: EDT::ReadTable3D, File not found: edt/EDT_Si"));
    EXPECT_NE(std::string::npos, err.find("# Reading (N14.den) (edt/N14.den) ND = "));
    EXPECT_NE(std::string::npos,
              err.find("# Creating Isolate Atom Density Superposition in EDT_Si"));
    EXPECT_NE(std::string::npos, err.find("written (edt/EDT_Si.lit)"));
    // 11239424 is 112³ · 8, a cube of 112 doubles to an edge, in step with the grid step of 5.431
    // / 112 used below.
    EXPECT_EQ(301u + 11239424, zbxtest::DataBytes("edt/EDT_Si.lit"));

    // The valence density between atoms is of the order of 0.1 electrons/Å³ and the density
    // one grid step (0.048 Å) from a nucleus is far higher; the table is periodic with the cell.
    // (A nucleus on a grid point gets nothing from its own atom: the radial density is 0 at
    // r = 0.)
    const EDT& t = first.front().Density3D;
    // The point lies √3/8 of the cell edge, about 1.18 Å, from the nucleus at the origin.
    double bond = t.DensityAt(5.431 / 8, 5.431 / 8, -5.431 / 8);
    EXPECT_GT(bond, 0.05);
    EXPECT_LT(bond, 1.0);
    EXPECT_GT(t.DensityAt(5.431 / 112, 0, 0), 100.0 * bond);
    // One whole cell further along x. The tolerance covers the rounding in the shifted coordinate.
    EXPECT_SOFT_NEAR(bond, t.DensityAt(5.431 / 8 + 5.431, 5.431 / 8, -5.431 / 8), 1e-9);

    // A second build reads the cached binary table.
    std::strcpy(target.Layers.front().EDTFile, "");
    std::vector<Crystal> second;
    testing::internal::CaptureStderr();
    Build(block, second, 1, 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("# 3D binary density table read"));
    EXPECT_EQ(std::string::npos, err.find("Creating"));
    const EDT& cached = second.front().Density3D;
    // Exact equality: the cached table must return the very double that was computed.
    EXPECT_EQ(bond, cached.DensityAt(5.431 / 8, 5.431 / 8, -5.431 / 8));

    // The same name for another basis (fcc alone): the cached diamond table is not used; the
    // fcc one is computed beside it and both stay cached.
    const std::string diamond = zbxtest::ReadFile("edt/EDT_Si.lit");
    const int counts[N_ATOMS + 1] = {0, 2}; // two Si sites
    // Taken while the radial file is still unedited, for the comparison near the end.
    const std::string diamondInputs = DensityInputs(first.front(), counts, target.Atoms);
    // One site fewer still reduces to the name EDT_Si, so the name alone cannot tell the two
    // tables apart; the inputs stored with the table must.
    target.Layers.front().Basis.erase(target.Layers.front().Basis.begin() + 1);
    std::strcpy(target.Layers.front().EDTFile, "");
    std::vector<Crystal> fcc;
    testing::internal::CaptureStderr();
    Build(block, fcc, 1, 0);
    err = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, err.find("edt/EDT_Si.lit: computed from other inputs")) << err;
    EXPECT_NE(std::string::npos,
              err.find("Creating Isolate Atom Density Superposition in EDT_Si-"));
    EXPECT_EQ(diamond, zbxtest::ReadFile("edt/EDT_Si.lit"));
    // The density is a sum over atoms, so dropping half of them lowers it.
    EXPECT_LT(fcc.front().Density3D.DensityAt(5.431 / 8, 5.431 / 8, -5.431 / 8), bond);
    // An edited radial table changes what a table is computed from.
    zbxtest::WriteFile("edt/N14.den", zbxtest::ReadFile("edt/N14.den") + "20 1e-30\n");
    // Crystal and counts are the same as before, so only the edited file can make the difference.
    EXPECT_NE(diamondInputs, DensityInputs(first.front(), counts, target.Atoms));

    // Build handed the tables over, so they are freed here, after the last use of the crystals and
    // of the references into them. Looping over pointers reaches the original vectors rather than
    // copies.
    for (auto* list : {&first, &second, &fcc})
        for (Crystal& c : *list) c.Density3D.Release();
    // The environment belongs to the whole process, so a leftover value would reach tests that run
    // later.
    unsetenv("EDTDIR");
}

TEST_F(LayersTest, VerboseBuildPrintsTheSummaryAndWritesTheLatticePicture) {
    zbxtest::TempDir dir;
    LayerBlock layer;
    layer.Basis.push_back(Basis(3, 0, 0, 0));
    target.Layers.push_back(layer);
    LayerParameterBlock block;
    block.BuildFactor = 1.5;
    std::vector<Crystal> crystals;
    testing::internal::CaptureStdout();
    Build(block, crystals, 0, 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, out.find("==> CRISTALLINE layer ( 0 to 1e+09 ) A"));
    // The default cubic cell: 5.431³ = 160.191.
    EXPECT_NE(std::string::npos, out.find("    Cell volume        = 160.191 A^3\n"));
    EXPECT_NE(std::string::npos,
              out.find("    Front surface at 0 A\n    Back surface at 1e+09 A\n"));
    struct stat s;
    // Zero means the file exists; its contents are not checked.
    EXPECT_EQ(0, stat("Layer_01.xyz", &s));
}
