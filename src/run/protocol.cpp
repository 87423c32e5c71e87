#include "run/protocol.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "damage/damage.h"
#include "run/accounting.h"
#include "stats/hist.h"
#include "structure/particle_fields.h"
#include "support/cache_stamp.h"
#include "support/fatal.h"

namespace {
void PackGrid(const VarHist3D& grid, Message& m) {
    for (float v :
         {grid.Lower, grid.Upper, grid.nAncho, grid.HalfY, grid.HalfZ, grid.WidthY, grid.WidthZ})
        m.PutFloat(v);
    m.PutFloats(grid.Cells, kVarCells);
}

void UnpackRange(Message& m, VarHist3D& grid) {
    for (float* v : {&grid.Lower, &grid.Upper, &grid.nAncho, &grid.HalfY, &grid.HalfZ, &grid.WidthY,
                     &grid.WidthZ})
        *v = m.Float();
}

void UnpackGrid(Message& m, VarHist3D& grid) {
    UnpackRange(m, grid);
    m.Floats(grid.Cells, kVarCells);
}

uint32_t Bits(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return bits;
}

// The compact form: the range, the number of cells that follow, then each cell as its index and
// value. BeginGridChanges writes the range and room for the count (returning where it goes),
// EndGridChanges the count.
size_t BeginGridChanges(const VarHist3D& grid, Message& m) {
    for (float v :
         {grid.Lower, grid.Upper, grid.nAncho, grid.HalfY, grid.HalfZ, grid.WidthY, grid.WidthZ})
        m.PutFloat(v);
    const size_t countAt = m.Bytes.size();
    m.PutInt(0);
    return countAt;
}

void EndGridChanges(int32_t count, size_t countAt, Message& m) {
    Message c;
    c.PutInt(count);
    std::copy(c.Bytes.begin(), c.Bytes.end(), m.Bytes.begin() + long(countAt));
}

// The compact form of the cells for which `changed(i)` holds, looked for in the depth rows for
// which `row(n)` holds.
template <class Row, class Changed>
void PackGridChanges(const VarHist3D& grid, Row row, Changed changed, Message& m) {
    const size_t countAt = BeginGridChanges(grid, m);
    int32_t count = 0;
    for (int n = 0; n < kVarBins; ++n) {
        if (!row(n)) continue;
        for (int i = n * kLateralCells; i < (n + 1) * kLateralCells; ++i)
            if (changed(i)) {
                m.PutInt(i);
                m.PutFloat(grid.Cells[i]);
                ++count;
            }
    }
    EndGridChanges(count, countAt, m);
}

// A bit per cell of the grid.
constexpr size_t kMarkWords = (kVarCells + 63) / 64;

// The cells that the folds after `since` may have changed, marked, when each of those folds
// recorded its cells (see FoldLog::RecentFolds); false, nothing marked, otherwise.
bool MarkFoldedSince(const FoldLog& log, uint32_t since, uint64_t* marks) {
    const uint32_t recent = FoldLog::kRecentFolds;
    if (log.RecentFolds.empty() || log.Folds - since > recent) return false;
    for (uint32_t f = since + 1; f <= log.Folds; ++f) {
        const FoldLog::FoldedCells& r = log.RecentFolds[f % recent];
        if (r.Fold != f || r.All) return false;
    }
    for (uint32_t f = since + 1; f <= log.Folds; ++f)
        for (int32_t i : log.RecentFolds[f % recent].Cells)
            marks[size_t(i) / 64] |= uint64_t(1) << (i % 64);
    return true;
}

// The compact form of the marked cells whose bits differ from `held` (in the order of their
// indices, as PackGridChanges gives them), `held` brought up to them, the marks cleared.
void PackMarkedChanges(const VarHist3D& grid, uint64_t* marks, float* held, Message& m) {
    const size_t countAt = BeginGridChanges(grid, m);
    int32_t count = 0;
    for (size_t w = 0; w < kMarkWords; ++w) {
        for (uint64_t bits = marks[w]; bits != 0; bits &= bits - 1) {
            const int i = int(w * 64) + __builtin_ctzll(bits);
            if (Bits(grid.Cells[i]) == Bits(held[i])) continue;
            m.PutInt(i);
            m.PutFloat(grid.Cells[i]);
            held[i] = grid.Cells[i];
            ++count;
        }
        marks[w] = 0;
    }
    EndGridChanges(count, countAt, m);
}

// The cells of the compact form onto `grid` (which holds the base), each one marked in `ion`
// when given (an ion's grid of that map); false when an index is out of the grid or the message
// is short.
bool UnpackGridChanges(Message& m, VarHist3D& grid, Damage* ion = nullptr) {
    UnpackRange(m, grid);
    const int32_t count = m.Int();
    if (count < 0 || count > kVarCells) return false;
    for (int32_t n = 0; n < count; ++n) {
        const int32_t i = m.Int();
        const float v = m.Float();
        if (i < 0 || i >= kVarCells) return false;
        grid.Cells[i] = v;
        if (ion) ion->MarkIonCell(i);
    }
    return !m.Bad;
}

// A per-ion grid of `damage`: its cells that differ from the reset value (only the marked rows
// can), or all of them.
void PackIonGrid(const Damage& damage, const VarHist3D& grid, float reset, bool compact,
                 Message& m) {
    if (compact)
        PackGridChanges(
            grid, [&damage](int n) { return damage.IonRowsAll || damage.IonRows[n]; },
            [&grid, reset](int i) { return Bits(grid.Cells[i]) != Bits(reset); }, m);
    else
        PackGrid(grid, m);
}

// A per-ion grid of `damage` (its survival or defects), the rows it may change marked.
bool UnpackIonGrid(Message& m, Damage& damage, VarHist3D& grid, bool compact) {
    if (!compact) {
        UnpackGrid(m, grid);
        damage.IonRowsAll = true;
        return !m.Bad;
    }
    // The master's per-ion grids are at their reset value between ions (Damage::EndIon resets
    // what an ion touched; a cycle that failed is reset by the master): the cells received are
    // the only ones that may differ (listed when the exchange's list is attached).
    return UnpackGridChanges(m, grid, &damage);
}

// The fields of a particle that travel, in the list's order, each in its portable form.
struct ParticlePacker {
    Message& m;
    void Byte(const uint8_t& b) { m.PutByte(b); }
    void Double(const double& d) { m.PutDouble(d); }
    void Int(const int& i) { m.PutInt(i); }
    void Short(const int16_t& s) { m.PutShort(s); }
    void Counter(const int& c) { m.PutUnsignedLong(static_cast<unsigned int>(c)); }
    void Kept(const double&) {}
};

struct ParticleUnpacker {
    Message& m;
    void Byte(uint8_t& b) { b = m.Byte(); }
    void Double(double& d) { d = m.Double(); }
    void Int(int& i) { i = m.Int(); }
    void Short(int16_t& s) { s = m.Short(); }
    void Counter(int& c) { c = int(m.UnsignedLong()); }
    void Kept(double& d) { d = 0.0; } // stays with the slave
};

void PackHistogramState(Simulation& sim, Message& m) {
    for (const Hist& h : sim.Tally.Histograms) {
        m.PutInt(h.Levels);
        for (double d : h.SplitDepths) m.PutDouble(d);
        m.PutDouble(h.LargestDepth);
        m.PutDouble(h.SmallestDepth);
    }
}

// A slave alone checks its accounts against this after each ion but its first: a checksum of
// the state above, the number of ions accounted and each species' records. Eight bytes: small
// enough that no transport waits for the slave to take it.
void PackAccountsCheck(Simulation& sim, Message& m) {
    static Message accounts;
    accounts.Clear();
    PackHistogramState(sim, accounts);
    accounts.PutInt(int32_t(sim.Tally.IonNumber));
    for (const Hist& h : sim.Tally.Histograms) accounts.PutInt(int32_t(h.Records.Count()));
    m.PutUnsignedLong(Checksum(accounts.Bytes.data(), accounts.Bytes.size()));
}

void UnpackHistogramState(Message& m, Simulation& sim) {
    for (Hist& h : sim.Tally.Histograms) {
        h.Levels = m.Int();
        for (double& d : h.SplitDepths) d = m.Double();
        h.LargestDepth = m.Double();
        h.SmallestDepth = m.Double();
    }
}

// The message buffers of the exchange, kept from one ion to the next (no allocation per ion
// once they have grown).
Message sending, receiving, ionMessages[4];
// Slave, compact exchange: the accumulated grid as the master last sent it.
VarHist3D masterView;
// Slave keeping its own accounts: what its folds changed, to follow them on masterView.
FoldLog aloneFolds;
// Master, compact exchange: the cells of a reply (MarkFoldedSince), all clear between replies.
uint64_t foldedMarks[kMarkWords];

// The depth rows of the accumulated grid folded after fold `since` of `log`, copied onto `to`,
// a copy of that grid as it was then.
void CopyRowsFoldedSince(const Damage& damage, const FoldLog& log, uint32_t since, float* to) {
    for (int n = 0; n < kVarBins; ++n)
        if (log.RowFolded[n] > since)
            std::copy_n(damage.Accumulated.Cells + n * kLateralCells, kLateralCells,
                        to + n * kLateralCells);
}

// A grid's depth binning, which a re-binning and StartIon change.
struct Binning {
    float Lower, Upper, nAncho;
};
Binning BinningOf(const VarHist3D& grid) {
    return {grid.Lower, grid.Upper, grid.nAncho};
}
void SetBinning(VarHist3D& grid, const Binning& b) {
    grid.Lower = b.Lower;
    grid.Upper = b.Upper;
    grid.nAncho = b.nAncho;
}

bool SameRange(const VarHist3D& a, const VarHist3D& b) {
    const float ra[] = {a.Lower, a.Upper, a.nAncho, a.HalfY, a.HalfZ, a.WidthY, a.WidthZ};
    const float rb[] = {b.Lower, b.Upper, b.nAncho, b.HalfY, b.HalfZ, b.WidthY, b.WidthZ};
    return std::memcmp(ra, rb, sizeof ra) == 0;
}
} // namespace

void PackParticles(const std::vector<Particle>& particles, Message& m) {
    const int count = int(particles.size());
    m.PutInt(count);
    ParticlePacker packer{m};
    for (const Particle& p : particles) VisitParticleFields(p, packer);
}

void UnpackParticles(Message& m, std::vector<Particle>& particles) {
    particles.clear();
    const int count = m.Int();
    ParticleUnpacker unpacker{m};
    for (int n = 0; n < count && !m.Bad; ++n) {
        Particle p;
        VisitParticleFields(p, unpacker);
        particles.push_back(p);
    }
}

bool SendParameters(Link& link, int to, const std::string& name, const std::string& text,
                    const SlaveTerms& terms) {
    Message m;
    m.PutText(name);
    m.PutText(text);
    m.PutInt(terms.Compact ? 1 : 0);
    m.PutInt(terms.Window);
    m.PutInt(terms.Group);
    return Send(link, to, kTagParameters, m);
}

bool ReceiveParameters(Link& link, int from, std::string& name, std::string& text,
                       SlaveTerms& terms) {
    Message m;
    if (!Receive(link, from, kTagParameters, m)) return false;
    name = m.Text();
    text = m.Text();
    terms.Compact = m.Int() != 0;
    terms.Window = m.Int();
    terms.Group = m.Int();
    return !m.Bad && terms.Group >= 1 && terms.Group <= kMostGrouped;
}

void SendSlaveError(Link& link, int parent, int code, const char* message) {
    Message m;
    m.PutInt(code);
    m.PutText(message);
    Send(link, parent, kTagSlaveError, m);
}

void ReadSlaveError(Message& m, int& code, std::string& text) {
    code = m.Int();
    text = m.Text();
}

bool SendStart(Link& link, int to, int seed1, int seed2, int block, bool alone) {
    Message m;
    m.PutInt(seed1);
    m.PutInt(seed2);
    m.PutInt(block);
    m.PutInt(alone ? 1 : 0);
    return Send(link, to, kTagStart, m);
}

bool ReceiveStart(Link& link, int from, int& seed1, int& seed2, int& block, bool& alone) {
    Message m;
    if (!Receive(link, from, kTagStart, m)) return false;
    seed1 = m.Int();
    seed2 = m.Int();
    block = m.Int();
    alone = m.Int() != 0;
    return !m.Bad;
}

namespace {
// The four messages of an ion; its grids are left as they are.
void PackIon(Simulation& sim, bool compact, Message (&out)[4]) {
    const Damage& damage = sim.Tally.DamageMap;
    for (Message& m : out) m.Clear();
    PackParticles(sim.Ion.Finished, out[0]);
    PackIonGrid(damage, damage.Survival, 1.0f, compact, out[1]);
    PackIonGrid(damage, damage.Defects, 0.0f, compact, out[2]);
    for (double v : {damage.SeenMinY, damage.SeenMaxY, damage.SeenMinZ, damage.SeenMaxZ})
        out[3].PutDouble(v);
}
} // namespace

void PackIonMessages(Simulation& sim, bool compact, Message (&out)[4]) {
    PackIon(sim, compact, out);
    // A slave's accumulated grid changes only by the master's replies.
    sim.Tally.DamageMap.ResetIonGrids();
}

namespace {
void SendIon(Link& link, int parent, const Message (&ion)[4]) {
    for (int k = 0; k < 4; ++k) Send(link, parent, kIonMessageTags[k], ion[k]);
}

// The messages of `count` earlier ions, then ionMessages, in one write on a local link.
bool SendPacked(Link& link, int parent, const Message (*earlier)[4] = nullptr, int count = 0) {
    HoldSends(link);
    for (int i = 0; i < count; ++i) SendIon(link, parent, earlier[i]);
    SendIon(link, parent, ionMessages);
    return FlushSends(link, parent);
}
} // namespace

bool SendIonMessages(Simulation& sim, Link& link, int parent, const SlaveTerms& terms) {
    PackIonMessages(sim, terms.Compact, ionMessages);
    return SendPacked(link, parent);
}

int IonGroup(int window, int slaves, bool local) {
    if (!local || window < kPairedWindow) return 1;
    return window >= (kMostGrouped + 1) * slaves ? kMostGrouped : 2;
}

bool SendNumberedIon(Simulation& sim, Link& link, int parent, const SlaveTerms& terms, int& held) {
    static Message earlier[kMostGrouped - 1][4]; // the messages of the ions that wait
    if (held + 1 < terms.Group && MessageWaiting(link, parent)) {
        PackIonMessages(sim, terms.Compact, earlier[held]);
        ++held;
        return true;
    }
    PackIonMessages(sim, terms.Compact, ionMessages);
    const int count = held;
    held = 0;
    return SendPacked(link, parent, earlier, count);
}

bool SlaveExchange(Simulation& sim, Link& link, int parent, const SlaveTerms& terms) {
    return SendIonMessages(sim, link, parent, terms) && ReceiveState(sim, link, parent, terms);
}

bool ReceiveAssignment(Simulation& sim, Link& link, int parent, const SlaveTerms& terms,
                       uint32_t& number) {
    if (!ReceiveState(sim, link, parent, terms) || !Receive(link, parent, kTagIonNumber, receiving))
        return false;
    number = uint32_t(receiving.Int());
    return !receiving.Bad;
}

namespace {
// Tags 2 and 6, held or not as the caller's link is.
void SendState(Simulation& sim, Link& link, int to, Exchange& exchange) {
    sending.Clear();
    PackHistogramState(sim, sending);
    Send(link, to, kTagHistogramState, sending);
    sending.Clear();
    const VarHist3D& grid = sim.Tally.DamageMap.Accumulated;
    if (!exchange.Compact) {
        PackGrid(grid, sending);
    } else {
        // The first reply to a slave holds every cell; later ones what changed since, looked
        // for in the depth rows that a fold has changed since.
        const Damage& damage = sim.Tally.DamageMap;
        Exchange::Held& held = exchange.Sent[to];
        const auto all = [](int) { return true; };
        if (held.Cells.empty()) {
            PackGridChanges(grid, all, all, sending);
            held.Cells.assign(grid.Cells, grid.Cells + kVarCells);
        } else if (MarkFoldedSince(exchange.Folded, held.Folds, foldedMarks)) {
            // The cells the folds since recorded, not every cell of their rows: the same cells.
            PackMarkedChanges(grid, foldedMarks, held.Cells.data(), sending);
        } else {
            const uint32_t since = held.Folds;
            const FoldLog& log = exchange.Folded;
            const auto changedRow = [&log, since](int n) { return log.RowFolded[n] > since; };
            PackGridChanges(
                grid, changedRow,
                [&grid, &held](int i) {
                    return Bits(grid.Cells[i]) != Bits(held.Cells[size_t(i)]);
                },
                sending);
            CopyRowsFoldedSince(damage, exchange.Folded, since, held.Cells.data());
        }
        held.Folds = exchange.Folded.Folds;
    }
    Send(link, to, kTagDamageState, sending);
}
} // namespace

void SendAssignment(Simulation& sim, Link& link, int to, Exchange& exchange, uint32_t number) {
    HoldSends(link);
    SendState(sim, link, to, exchange);
    sending.Clear();
    sending.PutInt(int32_t(number));
    Send(link, to, kTagIonNumber, sending);
    FlushSends(link, to);
}

namespace {
bool UnpackDamageState(Message& m, Damage& damage, bool compact) {
    if (!compact) {
        UnpackGrid(m, damage.Accumulated);
        return !m.Bad;
    }
    // The changes apply to the grid as the master last sent it. A probe deeper than its range
    // may have widened the slave's copy since (moving every cell): that copy is then replaced.
    const bool widenedHere = !SameRange(damage.Accumulated, masterView);
    const size_t start = m.ReadAt;
    if (!UnpackGridChanges(m, masterView)) return false;
    if (widenedHere) {
        damage.Accumulated = masterView;
        return true;
    }
    m.ReadAt = start;
    return UnpackGridChanges(m, damage.Accumulated);
}
} // namespace

namespace {
// Tag 2: the histograms' state taken (kTake), or, by a slave that keeps its own accounts,
// checked against them: the state of a whole reply (kCheckState) or an acknowledgement
// (kCheckAll, see PackAccountsCheck).
enum StateUse { kTake, kCheckState, kCheckAll };
bool ReceiveHistogramState(Simulation& sim, Link& link, int parent, StateUse use) {
    if (!Receive(link, parent, kTagHistogramState, receiving)) return false;
    if (use == kTake) {
        UnpackHistogramState(receiving, sim);
        return !receiving.Bad;
    }
    static Message own;
    own.Clear();
    if (use == kCheckAll)
        PackAccountsCheck(sim, own);
    else
        PackHistogramState(sim, own);
    if (own.Bytes != receiving.Bytes)
        Fatal(ExitCode::kNoSlaves,
              "# Error: after ion %u of the block the slave's accounts (histograms, ions) differ "
              "from the master's (a fault of this program; the run is stopped rather than "
              "continued)",
              sim.Tally.IonNumber - 1);
    return true;
}

// The damage state (tag 6) onto the slave's map.
bool ReceiveDamageState(Simulation& sim, Link& link, int parent, bool compact) {
    Damage& damage = sim.Tally.DamageMap;
    if (!Receive(link, parent, kTagDamageState, receiving) ||
        !UnpackDamageState(receiving, damage, compact))
        return false;
    // The next ion deposits into grids binned as the map that other slaves' ions have widened
    // (the master would otherwise carry its finer bins over at every ion).
    if (damage.Accumulated.nAncho > damage.Survival.nAncho) damage.StartIon();
    return true;
}
} // namespace

bool ReceiveState(Simulation& sim, Link& link, int parent, const SlaveTerms& terms) {
    return ReceiveHistogramState(sim, link, parent, kTake) &&
           ReceiveDamageState(sim, link, parent, terms.Compact);
}

bool AloneExchange(Simulation& sim, Link& link, int parent, unsigned int ion) {
    Damage& damage = sim.Tally.DamageMap;
    if (ion == 1) {
        // The master's map is not known before its first reply (it may carry earlier blocks'
        // damage): the first ion is exchanged as by any slave, its histograms kept here.
        PackIonMessages(sim, true, ionMessages);
        AccountHistograms(sim);
        ++sim.Tally.IonNumber;
        return SendPacked(link, parent) && ReceiveHistogramState(sim, link, parent, kCheckState) &&
               ReceiveDamageState(sim, link, parent, true);
    }
    // The master's word on the ion before (the first one's came with its whole state).
    if (ion > 2 && !ReceiveHistogramState(sim, link, parent, kCheckAll)) return false;
    PackIon(sim, true, ionMessages);
    // The fold, as the master makes it: onto its map (a probe deeper than the range may have
    // widened this copy), leaving this slave's per-ion grids binned as a reply would.
    if (!SameRange(damage.Accumulated, masterView)) damage.Accumulated = masterView;
    const Binning survival = BinningOf(damage.Survival), defects = BinningOf(damage.Defects);
    damage.Log = &aloneFolds;
    const uint32_t before = aloneFolds.Folds;
    AccountForNextIon(sim, nullptr);
    damage.Log = nullptr;
    ++sim.Tally.IonNumber;
    SetBinning(damage.Survival, survival);
    SetBinning(damage.Defects, defects);
    // The master's view follows the fold (all of it when the fold re-binned the map).
    SetBinning(masterView, BinningOf(damage.Accumulated));
    CopyRowsFoldedSince(damage, aloneFolds, before, masterView.Cells);
    if (damage.Accumulated.nAncho > damage.Survival.nAncho) damage.StartIon();
    return SendPacked(link, parent);
}

bool ReceiveIonMessages(Link& link, int sender, Message (&m)[4]) {
    for (int k = 1; k < 4; ++k)
        if (!Receive(link, sender, kIonMessageTags[k], m[k])) return false;
    return true;
}

bool UnpackIonMessages(Simulation& sim, Message (&m)[4], const Exchange& exchange) {
    Damage& damage = sim.Tally.DamageMap;
    UnpackParticles(m[0], sim.Ion.Finished);
    if (!UnpackIonGrid(m[1], damage, damage.Survival, exchange.Compact) ||
        !UnpackIonGrid(m[2], damage, damage.Defects, exchange.Compact))
        return false;
    double seen[4];
    for (double& v : seen) v = m[3].Double();
    damage.SeenMinY = std::min(damage.SeenMinY, seen[0]);
    damage.SeenMaxY = std::max(damage.SeenMaxY, seen[1]);
    damage.SeenMinZ = std::min(damage.SeenMinZ, seen[2]);
    damage.SeenMaxZ = std::max(damage.SeenMaxZ, seen[3]);
    return !m[0].Bad && !m[3].Bad;
}

bool ReceiveIonResult(Simulation& sim, Link& link, int sender, Message& result,
                      const Exchange& exchange) {
    Damage& damage = sim.Tally.DamageMap;
    UnpackParticles(result, sim.Ion.Finished);
    if (!Receive(link, sender, kTagIonDamage, receiving) ||
        !UnpackIonGrid(receiving, damage, damage.Survival, exchange.Compact))
        return false;
    if (!Receive(link, sender, kTagIonDamage, receiving) ||
        !UnpackIonGrid(receiving, damage, damage.Defects, exchange.Compact))
        return false;
    if (!Receive(link, sender, kTagLateralRange, receiving)) return false;
    double seen[4];
    for (double& v : seen) v = receiving.Double();
    damage.SeenMinY = std::min(damage.SeenMinY, seen[0]);
    damage.SeenMaxY = std::max(damage.SeenMaxY, seen[1]);
    damage.SeenMinZ = std::min(damage.SeenMinZ, seen[2]);
    damage.SeenMaxZ = std::max(damage.SeenMaxZ, seen[3]);
    return !result.Bad && !receiving.Bad;
}

void SendHistogramAndDamageState(Simulation& sim, Link& link, int to, Exchange& exchange) {
    if (exchange.Alone && exchange.Sent.count(to)) {
        // It keeps its own accounts: only what it checks them against.
        sending.Clear();
        PackAccountsCheck(sim, sending);
        Send(link, to, kTagHistogramState, sending);
        return;
    }
    HoldSends(link);
    SendState(sim, link, to, exchange);
    FlushSends(link, to);
}
