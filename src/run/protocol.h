// The master–slave messages: their contents in packing order, over any transport (Link).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "damage/cell_list.h"
#include "run/message.h"
#include "run/simulation.h"
#include "run/transport.h"

// How the damage grids travel. Compact (the default): the cells of the two per-ion grids whose
// bits differ from their reset values (1 and 0), and in the reply the cells of the accumulated
// grid that differ from what that slave last received (all of them the first time), each as
// index and value; whole: every cell of every grid, the original layout. Both leave the same
// bits in every grid, so a run gives the same numbers either way.
struct Exchange {
    bool Compact = true;
    // Master: the block's one slave keeps its own accounts (see AloneExchange); it is sent its
    // state once, then after each ion a checksum of the master's accounts, which it checks.
    bool Alone = false;
    // Numbered ions: the most ions whose messages a slave sends together (see IonGroup).
    int Group = 1;
    struct Held {
        std::vector<float> Cells; // the accumulated grid as the slave holds it
        uint32_t Folds = 0;       // Folded.Folds when it was sent
    };
    std::map<int, Held> Sent; // master: by slave
    // Master: what the folds of the block changed, for replies that send only that; the damage
    // map writes it while the block's ions are served (Damage::Log).
    FoldLog Folded;
    // Master, compact exchange: the cells of the ion's grids its messages set, so that the fold
    // and the reset visit those alone (Damage::Listed while the block's ions are served).
    CellList IonCells;
};

// The particles of one ion (a count, then each particle's fields that travel, in the order of
// VisitParticleFields); the fields that do not travel come back 0.
void PackParticles(const std::vector<Particle>& particles, Message& message);
void UnpackParticles(Message& message, std::vector<Particle>& particles);

// The terms of a slave's exchange, as the master sets them for a block.
struct SlaveTerms {
    bool Compact = true; // the damage grids as their changes (false: whole)
    int Window = 0;      // numbered ions: the window W; 0: not numbered
    int Group = 1;       // numbered ions: the most ions whose messages go together (IonGroup)
};

// The parameter file as the master read it (the slaves read the same, whatever happens to the
// file during the run), with the slave's terms.
bool SendParameters(Link& link, int to, const std::string& name, const std::string& text,
                    const SlaveTerms& terms);
bool ReceiveParameters(Link& link, int from, std::string& name, std::string& text,
                       SlaveTerms& terms);
// A slave that stops tells its master why: its exit code and its message.
void SendSlaveError(Link& link, int parent, int code, const char* message);
void ReadSlaveError(Message& message, int& code, std::string& text);

// The block's seeds for a slave; `alone` when it is the block's only slave (compact exchange,
// ions not numbered): it then keeps its own accounts.
bool SendStart(Link& link, int to, int seed1, int seed2, int block, bool alone);
bool ReceiveStart(Link& link, int from, int& seed1, int& seed2, int& block, bool& alone);

// The four messages of an ion, in order, with their tags (1, 5, 5, 7): the particles, the two
// per-ion grids (reset after packing) and the lateral range.
constexpr int kIonMessageTags[4] = {kTagIonResult, kTagIonDamage, kTagIonDamage, kTagLateralRange};
void PackIonMessages(Simulation& sim, bool compact, Message (&out)[4]);

// Slave side of one exchange cycle after an ion: tags 1, 5, 5, 7, the per-ion grids reset in
// between; then tags 2 and 6 from the master. False when the master has gone.
bool SlaveExchange(Simulation& sim, Link& link, int parent, const SlaveTerms& terms);
// The two halves of it: the ion's messages (tags 1, 5, 5, 7), and the master's state (2, 6).
bool SendIonMessages(Simulation& sim, Link& link, int parent, const SlaveTerms& terms);
bool ReceiveState(Simulation& sim, Link& link, int parent, const SlaveTerms& terms);
// A slave alone in its block, after its `ion`-th ion (from 1): it folds the ion into its
// histograms and map as the master will (the same functions on the same bits: the first ion's
// map comes whole from the master, which may carry earlier blocks' damage), so it starts the
// next ion without waiting for a reply; it sends an ion's messages once the master has
// acknowledged the one before with its accounts (histograms, ions), which must equal its own (a
// difference stops the run). The same numbers as SlaveExchange, one wait per block instead of
// one per ion. False when the master has gone.
bool AloneExchange(Simulation& sim, Link& link, int parent, unsigned int ion);
// Numbered ions: the master's state then the number of the ion to simulate with it (tag 14).
void SendAssignment(Simulation& sim, Link& link, int to, Exchange& exchange, uint32_t number);
bool ReceiveAssignment(Simulation& sim, Link& link, int parent, const SlaveTerms& terms,
                       uint32_t& number);
// Numbered ions on local workers: how many ions' messages a worker may send in one write, the
// master keeping group + 1 assignments with each (so that a worker that sends has its next ion
// already): 4 where the window holds five ions for every slave, pairs where it is at least 16
// ions wide, otherwise 1 (a narrow window would hold up the other slaves' next numbers).
// PVM and MPI slaves: 1.
constexpr int kMostGrouped = 4;
constexpr int kPairedWindow = 16; // the narrowest window whose ions' messages go together
int IonGroup(int window, int slaves, bool local);
// Numbered ions, the slave's side after an ion: its messages, sent with those of the ions
// before it that wait (`held` of them, at most the group less one) in one write. An ion's messages
// wait only while the master's next assignment has begun to come, so the master, who may be waiting
// for them, never waits long. Same messages, same order; a fraction of the master's wake-ups.
// False when the master has gone.
bool SendNumberedIon(Simulation& sim, Link& link, int parent, const SlaveTerms& terms, int& held);

// Master side: unpacks a tag 1 message into Finished; then receives the two grids and the
// lateral range from the sender. False when the sender died during the cycle.
bool ReceiveIonResult(Simulation& sim, Link& link, int sender, Message& result,
                      const Exchange& exchange);
// Master side, an ion kept for later: the rest of its cycle (tags 5, 5, 7) after `m[0]` (tag 1);
// false when the sender died during it. Then, when its turn comes, what it holds is unpacked
// as ReceiveIonResult would (false when a message is damaged).
bool ReceiveIonMessages(Link& link, int sender, Message (&m)[4]);
bool UnpackIonMessages(Simulation& sim, Message (&m)[4], const Exchange& exchange);
// Master side: the replies of a cycle (tags 2 and 6; to a slave alone, after its first, only an
// acknowledgement, tag 2).
void SendHistogramAndDamageState(Simulation& sim, Link& link, int to, Exchange& exchange);
