/*
 * Checks vector arithmetic, normalisation and text form, then the frames that MakeAxes builds from
 * two axes and three numbers: tilt, azimuth and a verbose flag. Results that are exact in binary
 * are compared with ==, those involving roots or angles with a tolerance. The frame tests rely on
 * the vector operations tested before them.
 */
#include "support/vector.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/frame.h"
#include "test_util.h"

TEST(Vector, ArithmeticAndProducts) {
    Vector a(1, 2, 3), b(-2, 0.5, 4);
    EXPECT_EQ(Vector(-1, 2.5, 7), a + b);
    EXPECT_EQ(Vector(3, 1.5, -1), a - b);
    EXPECT_EQ(Vector(2, 4, 6), 2.0 * a);
    EXPECT_EQ(11.0, Dot(a, b));
    EXPECT_EQ(Vector(6.5, -10, 4.5), Cross(a, b));
    EXPECT_SOFT_EQ(std::sqrt(14.0), Norm(a));
    EXPECT_SOFT_EQ(Norm(b - a), Distance(a, b));
}

TEST(Vector, NormalizingTheNullVectorReturnsItUnchanged) {
    EXPECT_EQ(NullVector, Normalized(NullVector));
    EXPECT_SOFT_EQ(1.0, Norm(Normalized(Vector(3, -4, 12))));
    Vector direction(0, 1, 0);
    // A null vector has no direction, so the previous one must survive; a non-null vector is
    // stored at unit length.
    SetDirection(direction, NullVector);
    EXPECT_EQ(Vector(0, 1, 0), direction);
    SetDirection(direction, Vector(0, 0, 5));
    EXPECT_EQ(Vector(0, 0, 1), direction);
}

TEST(Vector, EqualityIsExact) {
    EXPECT_TRUE(Vector(0.1, 0.2, 0.3) == Vector(0.1, 0.2, 0.3));
    // In doubles 0.1 + 0.2 is 0.30000000000000004, so a comparison with a tolerance would fail
    // here.
    EXPECT_FALSE(Vector(0.1 + 0.2, 0, 0) == Vector(0.3, 0, 0));
}

TEST(Vector, TextFormUsesWidthNineAndStreamPrecision) {
    std::ostringstream os;
    os << Vector(1, 2.5, -3);
    EXPECT_EQ("(         1,       2.5,        -3 )", os.str());

    std::ostringstream fixed;
    fixed.setf(std::ios::fixed);
    fixed.precision(2);
    // The trailing 7.0 shows that the field width does not leak to the next output, while notation
    // and precision stay the caller's.
    fixed << Vector(1, 2, 3) << 7.0;
    EXPECT_EQ("(      1.00,      2.00,      3.00 )7.00", fixed.str());

    std::istringstream in("1.5 -2 3e2 rest");
    Vector v;
    in >> v;
    EXPECT_EQ(Vector(1.5, -2, 300), v);
}

namespace {
void ExpectRows(const Frame& f, const Vector (&expected)[3], double tolerance) {
    const Vector* Axes = f.Axes;
    for (int r = 0; r < 3; ++r) {
        EXPECT_NEAR(expected[r].x, Axes[r].x, tolerance) << "row " << r;
        EXPECT_NEAR(expected[r].y, Axes[r].y, tolerance) << "row " << r;
        EXPECT_NEAR(expected[r].z, Axes[r].z, tolerance) << "row " << r;
    }
}
} // namespace

TEST(Frame, MakeAxesReproducesTheReferenceMatrices) {
    // The third row is Y × X, not X × Y, hence the -1.
    ExpectRows(MakeAxes(Vector(1, 0, 0), Vector(0, 1, 0), 0, 0, 0),
               {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}}, 1e-15);

    // Reference values for a 7° tilt and 30° azimuth (rounded to six digits).
    const Vector tilted[3] = {
        {0.85957, 0.496273, 0.121869}, {-0.5, 0.866025, 0}, {0.105542, 0.060935, -0.992546}};
    // The first row is (cos 7° cos 30°, cos 7° sin 30°, sin 7°); its first entry is 0.992546 ·
    // 0.866025 = 0.85957.
    ExpectRows(MakeAxes(Vector(1, 0, 0), Vector(0, 1, 0), 7, 30, 0), tilted, 5e-6);
    // Inputs are normalised first.
    ExpectRows(MakeAxes(Vector(2, 0, 0), Vector(0, 3, 0), 7, 30, 0), tilted, 5e-6);
}

TEST(Frame, FlatIsNotOrthogonalised) {
    // The axes stand at 45°, so their unit vectors have dot product 0.707 and a cross product of
    // length 0.707, not 1.
    const Frame f = MakeAxes(Vector(1, 0, 0), Vector(1, 1, 0), 0, 0, 0);
    EXPECT_NE(0.0, Dot(f.Axes[0], f.Axes[1]));
    EXPECT_NE(1.0, Norm(f.Axes[2]));
}

TEST(Frame, ProjectionsAndTransformUseTheRows) {
    const Frame f = MakeAxes(Vector(1, 0, 0), Vector(0, 1, 0), 0, 0, 0);
    Vector p(3, 4, 5);
    EXPECT_EQ(3.0, ProjectX(f, p));
    EXPECT_EQ(4.0, ProjectY(f, p));
    EXPECT_EQ(-5.0, ProjectZ(f, p));
    EXPECT_EQ(Vector(3, 4, -5), Transform(f, p));
    // A frame not built is the identity.
    EXPECT_EQ(p, Transform(Frame(), p));
}

TEST(Frame, VerboseWritesTheThreeRows) {
    testing::internal::CaptureStdout();
    MakeAxes(Vector(1, 0, 0), Vector(0, 1, 0), 0, 0, 1);
    // The text must match exactly, so std::cout has to be in default notation; FreshStreams in
    // test_util.cpp restores that before each test.
    EXPECT_EQ("\n Axe X (         1,         0,         0 )\n"
              " Axe Y (         0,         1,         0 )\n"
              " Axe Z (         0,         0,        -1 )\n",
              testing::internal::GetCapturedStdout());
}
