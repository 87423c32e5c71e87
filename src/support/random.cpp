#include "support/random.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "support/constants.h"
#include "support/fatal.h"
#include "support/hot_clones.h"

namespace {
constexpr int32_t kModulus = 16777216;         // 2^24
constexpr int32_t kSequenceStep = 7654321;     // arithmetic-sequence decrement
constexpr int32_t kSequenceModulus = 16777213; // 2^24 - 3

// kSequenceOffsets[t] = (t + 1)·kSequenceStep mod kSequenceModulus.
constexpr std::array<int32_t, kUniformBlock> SequenceOffsets() {
    std::array<int32_t, kUniformBlock> offsets{};
    int32_t offset = 0;
    for (int t = 0; t < kUniformBlock; ++t) {
        offset += kSequenceStep;
        if (offset >= kSequenceModulus) offset -= kSequenceModulus;
        offsets[t] = offset;
    }
    return offsets;
}
constexpr std::array<int32_t, kUniformBlock> kSequenceOffsets = SequenceOffsets();
} // namespace

ZBX_HOT_CLONES void UniformBlock(RandomGenerator& g, int32_t* out, int n) {
    ZBX_CHECK(n >= 0 && n <= kUniformBlock);
    const int d = (g.J97 - g.I97 + 97) % 97; // 33: J97 runs 33 places ahead of I97
    if (d == 0) {                            // never after Init; x = U[I97] - U[I97] = 0
        for (int t = 0; t < n; ++t) out[t] = static_cast<int32_t>(Uniform(g) * kModulus);
        return;
    }
    // M[n + q] is U[I97 + 1 + q] (indices mod 97), the lagged values from the oldest but one
    // to the oldest; draw t writes M[n - 1 - t], so a new value is M[j + 97] - M[j + d].
    int32_t M[97 + kUniformBlock];
    int split = g.I97 + 1;
    std::memcpy(M + n, g.U + split, sizeof(int32_t) * (97 - split));
    std::memcpy(M + n + 97 - split, g.U, sizeof(int32_t) * split);
    if (d == 33) {
        // Blocks of 8 from the top down. A block reads the values 33 places above it, which
        // the four and five blocks before it hold: they are kept in registers, as a vector
        // load straddling two recent stores would wait for both to reach the cache. Values
        // are mod 2^24, and & (2^24 - 1) is the reduction in two's complement.
        using Block = int32_t __attribute__((vector_size(32)));
        Block b1, b2, b3, b4, b5; // the blocks 8, 16, ..., 40 places above the next one
        std::memcpy(&b1, M + n, sizeof b1);
        std::memcpy(&b2, M + n + 8, sizeof b2);
        std::memcpy(&b3, M + n + 16, sizeof b3);
        std::memcpy(&b4, M + n + 24, sizeof b4);
        std::memcpy(&b5, M + n + 32, sizeof b5);
        int j0 = n - 8;
        for (; j0 >= 0; j0 -= 8) {
            const Block lagged = __builtin_shuffle(b4, b5, Block{1, 2, 3, 4, 5, 6, 7, 8});
            Block x;
            std::memcpy(&x, M + j0 + 97, sizeof x);
            x = (x - lagged) & (kModulus - 1);
            std::memcpy(M + j0, &x, sizeof x);
            b5 = b4;
            b4 = b3;
            b3 = b2;
            b2 = b1;
            b1 = x;
        }
        for (int j = j0 + 7; j >= 0; --j) M[j] = (M[j + 97] - M[j + 33]) & (kModulus - 1);
    } else {
        for (int j = n - 1; j >= 0; --j) {
            int32_t x = M[j + 97] - M[j + d];
            x += (x >> 31) & kModulus;
            M[j] = x;
        }
    }
    // The arithmetic sequence t + 1 steps on is C - kSequenceOffsets[t] (mod 2^24 - 3): no
    // draw waits for the one before.
    const auto sequence = [c = g.C](int t) {
        const int32_t x = c - kSequenceOffsets[t];
        return x + ((x >> 31) & kSequenceModulus);
    };
    for (int t = 0; t < n; ++t) out[t] = (M[n - 1 - t] - sequence(t)) & (kModulus - 1);
    if (n > 0) g.C = sequence(n - 1);
    g.I97 = ((g.I97 - n) % 97 + 97) % 97;
    g.J97 = ((g.J97 - n) % 97 + 97) % 97;
    split = g.I97 + 1;
    std::memcpy(g.U + split, M, sizeof(int32_t) * (97 - split));
    std::memcpy(g.U, M + 97 - split, sizeof(int32_t) * split);
}

void Init(RandomGenerator& g, uint32_t ij, int32_t kl) {
    if (ij > 31328 || kl < 0 || kl > 30081) {
        std::fprintf(stderr, "\nThe first SEED must have a value beetwen 0 and 31328");
        std::fprintf(stderr, "\nThe second SEED beetwen 0 and 30081\n");
    }
    uint32_t ukl = static_cast<uint32_t>(kl); // out-of-range seeds divide as unsigned
    int32_t i = static_cast<int32_t>((ij / 177) % 177 + 2);
    int32_t j = static_cast<int32_t>(ij % 177 + 2);
    int32_t k = static_cast<int32_t>((ukl / 169) % 178 + 1);
    int32_t l = static_cast<int32_t>(ukl % 169);
    for (int n = 0; n < 97; ++n) {
        int32_t s = 0;
        int32_t t = 1 << 23;
        for (int bit = 0; bit < 24; ++bit) {
            int32_t m = ((i * j) % 179) * k % 179;
            i = j;
            j = k;
            k = m;
            l = (53 * l + 1) % 169;
            if ((l * m) % 64 >= 32) s += t;
            t /= 2;
        }
        g.U[n] = s;
    }
    g.I97 = 96;
    g.J97 = 32;
    g.C = 362436;
}

int SelfTest() {
    // Published check of the generator: seeds 1802, 9373, draws 20001..20006.
    static const int32_t expected[6] = {6533892, 14220222, 7275067, 6172232, 8354498, 10633180};
    RandomGenerator g;
    Init(g, 1802, 9373);
    for (int n = 0; n < 20000; ++n) Uniform(g);
    for (int n = 0; n < 6; ++n) {
        if (Uniform(g) * kModulus != expected[n]) return -1;
        std::fprintf(stderr, "TEST %d OK\n", n);
    }
    return 0;
}

namespace {
// cos and sin of an angle uniform in [0, 2π) without trigonometric calls: a point of the unit
// quarter disc gives the double angle; one more draw picks the sign of the sine.
void RandomAngle(RandomGenerator& g, double& c, double& s) {
    double x, y;
    do {
        x = Uniform(g);
        y = Uniform(g);
    } while (x * x + y * y > 1.0);
    double r2 = x * x + y * y;
    c = (x * x - y * y) / r2;
    s = 2.0 * x * y / r2;
    if (Uniform(g) > 0.5) s = -s;
}
} // namespace

int RandomRotation(RandomGenerator& g, double M[3][3]) {
    double B, S; // cos φ, sin φ
    RandomAngle(g, B, S);
    double A = Uniform(g); // cos θ, uniform in [-1, 1] with the sign draw below
    if (Uniform(g) > 0.5) A = -A;
    double D = std::sqrt(1.0 - A * A); // sin θ
    double t, w;                       // cos ψ, sin ψ
    RandomAngle(g, t, w);
    M[0][0] = A * B * t - S * w;
    M[0][1] = -S * t - A * B * w;
    M[0][2] = D * B;
    M[1][0] = A * S * t + B * w;
    M[1][1] = B * t - A * S * w;
    M[1][2] = D * S;
    M[2][0] = -D * t;
    M[2][1] = D * w;
    M[2][2] = A;
    return 0;
}

int ApplyDivergence(RandomGenerator& g, Vector& d, int type, double angle) {
    if (type == 1 || type == 2) angle *= 0.707106781;
    double c0 = std::cos(angle * phys::kPi / 180.0);
    double cphi, sphi;
    RandomAngle(g, cphi, sphi);
    double w;
    if (type == 0) {
        w = Uniform(g);
    } else if (type == 1) {
        double alpha, u;
        do {
            alpha = (2.0 * Uniform(g) - 1.0) * phys::kPi;
            u = Uniform(g);
        } while (2.0 * u > 1.0 + std::cos(alpha));
        w = std::cos(alpha);
    } else {
        w = 0.0;
    }
    double ctheta = w * (1.0 - c0) + c0;
    Vector P, Q; // two axes perpendicular to d
    if (1.0 - std::fabs(d.x) >= 1e-6) {
        P = Vector(0.0, -d.z, d.y);
        Q = d.x * d - Vector(1.0, 0.0, 0.0);
    } else {
        P = Vector(-d.y, d.x, 0.0);
        Q = d.z * d - Vector(0.0, 0.0, 1.0);
    }
    double sin2 = 1.0 - ctheta * ctheta;
    Vector tilted = ctheta * d + std::sqrt(sin2 / Dot(P, P)) * cphi * P +
                    std::sqrt(sin2 / Dot(Q, Q)) * sphi * Q;
    d = Normalized(tilted);
    return type;
}
