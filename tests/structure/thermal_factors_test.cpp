/*
 * Checks the routine that splits thermal displacements into an amplitude and three signed
 * quantiles for a block of sites. Its products are compared with the displacement routine for
 * single sites, then the vector version is compared with the portable one bit by bit. Both tests
 * feed from one generated block, whose fixed seeds make a failure repeatable.
 */
#include "structure/thermal_factors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "structure/thermal.h"
#include "support/dispatch.h"
#include "test_util.h"

namespace {
// A block of m sites with draws at random and at the edges of their ranges, sites of mixed
// occupation (fractionA inside (0, 1), so the species draw decides) among pure ones.
struct Block {
    // Each site takes four uniforms, the first for the species and three for the quantiles, and
    // three signs, one per axis.
    std::vector<int32_t> uniforms, signs;
    std::vector<double> fractionA;
    std::vector<int> speciesA, speciesB;
    explicit Block(int m, unsigned seed) {
        std::mt19937 random(seed);
        // Draws have 24 bits and there are 2048 quantiles, so 8192 draws share an entry: 8191 is
        // the last for entry 0 and 8192 the first for entry 1.
        const int32_t edgeUniforms[] = {0, 1, 8191, 8192, 16777215};
        // 1073741822 is the last draw that gives a minus sign, 1073741823 the first that gives a
        // plus.
        const int32_t edgeSigns[] = {0, 1073741822, 1073741823, 2147483647};
        for (int k = 0; k < 4 * m; ++k)
            uniforms.push_back(k % 7 == 0 ? edgeUniforms[k % 5] : int32_t(random() % 16777216));
        for (int k = 0; k < 3 * m; ++k)
            signs.push_back(k % 5 == 0 ? edgeSigns[k % 4] : int32_t(random() % 2147483648u));
        // A draw lies in [0, 1), so 1.0 always picks species A and 0.0 always B.
        const double fractions[] = {1.0, 0.5, 0.0, 0.25};
        for (int c = 0; c < m; ++c) {
            fractionA.push_back(fractions[c % 4]);
            speciesA.push_back(1 + c % 3);
            speciesB.push_back(3 - c % 3);
        }
    }
    // The view only borrows pointers; the block and the table must outlive it.
    ThermalBlock View(const ThermalTable& table) const {
        return {table.Values,     uniforms.data(), signs.data(),
                fractionA.data(), speciesA.data(), speciesB.data()};
    }
};
struct Factors {
    std::vector<double> a, x, y, z;
    // No result can be -9: amplitudes are not negative and quantiles stay below 3.4 in size. A
    // slot left unwritten therefore shows up.
    explicit Factors(int m) : a(m, -9.0), x(m, -9.0), y(m, -9.0), z(m, -9.0) {}
};
bool SameBits(double u, double v) {
    // Comparing bytes tells -0.0 from 0.0, which == treats as equal; a zero quantile with a minus
    // sign produces it.
    return std::memcmp(&u, &v, sizeof u) == 0;
}
} // namespace

class ThermalFactorsTest : public ::testing::Test {
protected:
    ThermalTable thermal;
    void SetUp() override {
        std::vector<Atom> atoms;
        atoms.push_back(Atom("B", 11.0, 5, 519.0));
        atoms.push_back(Atom("Si", 28.086, 14, 519.0));
        atoms.push_back(Atom("As", 74.92, 33, 285.0));
        MakeThermalTables(thermal, atoms, 300.0);
        atoms.clear();
    }
};

// The factors give ThermalDisplace's displacement, the species from the first draw.
TEST_F(ThermalFactorsTest, ProductsAreTheDisplacementOfEachSite) {
    const int m = 23;
    Block block(m, 5);
    Factors f(m);
    ThermalFactors(block.View(thermal), m, f.a.data(), f.x.data(), f.y.data(), f.z.data());
    for (int c = 0; c < m; ++c) {
        const double drawn = block.uniforms[4 * c] * kDrawScale;
        // The comparison is strict, so a draw equal to the fraction goes to species B.
        const int species = drawn < block.fractionA[c] ? block.speciesA[c] : block.speciesB[c];
        Vector P(1.5, -2.0, 0.25), D = P;
        ThermalDisplace(thermal, D, species, &block.uniforms[4 * c + 1], &block.signs[3 * c]);
        EXPECT_EQ(D, Vector(P.x + f.a[c] * f.x[c], P.y + f.a[c] * f.y[c], P.z + f.a[c] * f.z[c]))
            << "site " << c;
        // Amplitudes follow the quantiles in the same array, offset by the 1-based species number.
        EXPECT_EQ(thermal.Values[kThermalQuantiles + species], f.a[c]) << "site " << c;
    }
}

// The four-site version and the one-site version agree bit for bit, for every block length
// (whole groups of four and the sites left over), signs and zero quantiles included.
TEST_F(ThermalFactorsTest, VectorVersionAgreesBitForBit) {
    if (!kThermalFactorsAvx2 || !ProcessorHas(InstructionSet::Avx2))
        GTEST_SKIP() << "no vector version on this build";
    // 1 and 3 have only left-over sites, 4, 8 and 128 only whole groups, 5 and 87 both (87 = 21 ·
    // 4 + 3).
    for (int m : {1, 3, 4, 5, 8, 87, 128}) {
        Block block(m, 100 + m);
        Factors portable(m), vector(m);
        ThermalFactorsPortable(block.View(thermal), m, portable.a.data(), portable.x.data(),
                               portable.y.data(), portable.z.data());
        kThermalFactorsAvx2(block.View(thermal), m, vector.a.data(), vector.x.data(),
                            vector.y.data(), vector.z.data());
        for (int c = 0; c < m; ++c) {
            EXPECT_TRUE(SameBits(portable.a[c], vector.a[c])) << "m " << m << " site " << c;
            EXPECT_TRUE(SameBits(portable.x[c], vector.x[c])) << "m " << m << " site " << c;
            EXPECT_TRUE(SameBits(portable.y[c], vector.y[c])) << "m " << m << " site " << c;
            EXPECT_TRUE(SameBits(portable.z[c], vector.z[c])) << "m " << m << " site " << c;
        }
    }
}
