#include "run/protocol.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <pvm3.h>
#include <sys/socket.h>
#include <unistd.h>

#include "damage/damage.h"
#include "particle_bits.h"
#include "run/simulation.h"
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
    std::vector<Particle> sent, received;
    sent.push_back(p);
    sent.push_back(Particle());
    Message message;
    PackParticles(sent, message);
    UnpackParticles(message, received);
    EXPECT_FALSE(message.Bad);
    EXPECT_EQ(message.Bytes.size(), message.ReadAt);
    ASSERT_EQ(2, int(received.size()));
    for (size_t i = 0; i < received.size(); ++i) {
        const Particle& r = received[i];
        const zbxtest::FieldBits a = zbxtest::BitsOf(sent[i]), b = zbxtest::BitsOf(r);
        EXPECT_EQ(a.travelling, b.travelling);
        EXPECT_EQ(0.0, r.StartTime + r.Time + r.MeanLateral + r.MaxLateral);
    }
    testing::internal::GetCapturedStderr();
}

// A reply holds the cells of the map that changed since that slave's last one: found among the
// cells the folds since recorded (the master's folds of listed cells), or in the rows they
// changed (a fold by rows, a re-binning, more folds than are kept). Either way, what the master
// holds as each slave's copy is its map, bit for bit, after every reply, for slaves served at
// different paces.
TEST(Protocol, RepliesBringEachSlavesCopyUpToTheMap) {
    auto sim = std::make_unique<Simulation>();
    auto ion = std::make_unique<Damage>(); // where the slaves' deposits are made
    char previous[1] = "";
    for (Damage* d : {&sim->Tally.DamageMap, ion.get()}) {
        d->BeginBlock(1e13, 100.0, 2, 0.06, 0.8, 4.99e21 * 1e-24, 0.15, 15.0, 150.0, 120.0, -1,
                      previous);
        d->ResetIonGrids();
    }
    Damage& map = sim->Tally.DamageMap;
    Link link;
    link.Kind = LinkKind::Local;
    link.NoWaitingToSend = true; // nobody reads: what the sockets do not take waits in memory
    int ends[2][2];
    for (int s = 0; s < 2; ++s) {
        ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends[s]));
        LocalPeer peer;
        peer.Id = s + 1;
        peer.Socket = ends[s][0];
        link.Peers.push_back(peer);
    }
    Exchange exchange;
    map.Log = &exchange.Folded; // as the master does while it serves a block
    uint32_t number = 0;
    for (int fold = 1; fold <= 120; ++fold) {
        // An ion: a few deposits, the deepest past the map's range every 40 ions (a re-binning).
        const double x = fold % 40 == 0 ? 1100.0 + 10 * fold : 7.0 * (fold % 90);
        ion->Deposit(Vector(x, -37.0 + fold, 12.0), 40.0, 'I', 1.0);
        ion->Deposit(Vector(75.0, 4.0, 88.0 - fold), 60.0, 'B', 1.0);
        // As received: the cells listed (every third ion folded by rows instead).
        map.Listed = fold % 3 != 0 ? &exchange.IonCells : nullptr;
        map.Survival.Lower = ion->Survival.Lower;
        map.Survival.Upper = ion->Survival.Upper;
        map.Survival.nAncho = ion->Survival.nAncho;
        map.Defects = map.Survival;
        for (int i = 0; i < kVarCells; ++i)
            if (ion->Survival.Cells[i] != 1.0f || ion->Defects.Cells[i] != 0.0f) {
                map.Survival.Cells[i] = ion->Survival.Cells[i];
                map.Defects.Cells[i] = ion->Defects.Cells[i];
                if (map.Listed) map.MarkIonCell(i);
            }
        if (!map.Listed) map.IonRowsAll = true;
        map.SeenMinY = ion->SeenMinY;
        map.SeenMaxY = ion->SeenMaxY;
        map.SeenMinZ = ion->SeenMinZ;
        map.SeenMaxZ = ion->SeenMaxZ;
        ion->IonRowsAll = true;
        ion->ResetIonGrids();
        map.EndIon(13.0 - fold % 7, -21.0 + fold % 5, nullptr);
        // Slave 1 is answered after every ion, slave 2 after every seventh (and, once, after
        // more folds than the master keeps).
        for (int slave : {1, 2}) {
            if (slave == 2 && fold % 7 != 0 && fold != 110) continue;
            if (slave == 2 && fold > 40 && fold < 110) continue;
            SendAssignment(*sim, link, slave, exchange, ++number);
            const std::vector<float>& held = exchange.Sent[slave].Cells;
            ASSERT_EQ(size_t(kVarCells), held.size());
            ASSERT_EQ(0, std::memcmp(held.data(), map.Accumulated.Cells, sizeof(float) * kVarCells))
                << "slave " << slave << " after fold " << fold;
        }
    }
    for (auto& end : ends) {
        close(end[0]);
        close(end[1]);
    }
}
