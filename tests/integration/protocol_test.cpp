#include "run/protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <pvm3.h>

#include "particle_bits.h"
#include "stats/varhst.h"
#include "test_util.h"

// A message's floats are PVM's portable encoding of them (XDR), byte for byte, both ways.
TEST(Protocol, GridCellsTravelAsPortableFloats) {
    // Message buffers need no daemon; PVM only refuses root without this setting.
    setenv("PVM_ALLOW_ROOT", "yes", 0);
    pvm_setopt(PvmAutoErr, 0);
    testing::internal::CaptureStderr();
    float values[kVarCells];
    for (int i = 0; i < kVarCells; ++i) values[i] = float(i) * 0.37f - 1e3f / (i + 1);
    values[7] = 1e-38f;
    values[8] = -0.0f;

    const int reference = pvm_mkbuf(PvmDataDefault);
    pvm_setsbuf(reference);
    pvm_pkfloat(values, kVarCells, 1);
    std::vector<char> xdr(size_t(kVarCells) * 4);
    pvm_setrbuf(reference);
    pvm_upkbyte(xdr.data(), int(xdr.size()), 1);
    Message message;
    message.PutFloats(values, kVarCells);
    ASSERT_EQ(xdr.size(), message.Bytes.size());
    EXPECT_EQ(0, std::memcmp(xdr.data(), message.Bytes.data(), xdr.size()));
    std::vector<float> back(kVarCells);
    message.Floats(back.data(), kVarCells);
    EXPECT_FALSE(message.Bad);
    EXPECT_EQ(0, std::memcmp(values, back.data(), sizeof(values)));
    pvm_freebuf(reference);
    testing::internal::GetCapturedStderr();
}

TEST(Protocol, EveryFieldOfTheListTravelsAndTheOthersComeBackZero) {
    setenv("PVM_ALLOW_ROOT", "yes", 0);
    pvm_setopt(PvmAutoErr, 0);
    testing::internal::CaptureStderr();
    // Every field set to a value of its own, including the extremes of the integer kinds.
    Particle p;
    p.Species = 255;
    p.Basis = 29;
    p.R = Vector(0.1, -0.2, 1e-300);
    p.SpeciesA = 3;
    p.SpeciesB = 0;
    p.FractionA = 0.3;
    p.Abs = Vector(1, 2, 3);
    p.Org = Vector(-4, -5, -6);
    p.Dir = Vector(0.6, 0.8, 0);
    p.Energy = 1234.5;
    p.Ghi = 0.7;
    p.ImpactParameter = 0.05;
    p.CollisionLoss = 2.5;
    p.State = kImplantedIon;
    p.SplitLevel = -7;
    p.EnergySplitCount = 32767;
    p.Weight = 0.125;
    p.Path = 99.5;
    p.Collisions = -1; // travels as the unsigned long of its bits
    p.FreeSteps = 2147483647;
    p.StartTime = 1e-14;
    p.Time = 2e-13;
    p.MeanLateral = 0.25;
    p.MaxLateral = 0.75;
    List<Particle> sent, received;
    sent.Add(p);
    sent.Add(Particle());
    Message message;
    PackParticles(sent, message);
    UnpackParticles(message, received);
    EXPECT_FALSE(message.Bad);
    EXPECT_EQ(message.Bytes.size(), message.ReadAt);
    ASSERT_EQ(2, received.NumberOfElements());
    auto* s = sent.First();
    for (auto* r = received.First(); r; r = r->Next, s = s->Next) {
        const zbxtest::FieldBits a = zbxtest::BitsOf(s->Data), b = zbxtest::BitsOf(r->Data);
        EXPECT_EQ(a.travelling, b.travelling);
        EXPECT_EQ(0.0, r->Data.StartTime + r->Data.Time + r->Data.MeanLateral + r->Data.MaxLateral);
    }
    sent.Clear();
    received.Clear();
    testing::internal::GetCapturedStderr();
}
