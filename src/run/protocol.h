// The master–slave messages: their contents in packing order, over any transport (Link).
#pragma once

#include <map>
#include <string>
#include <vector>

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
    std::map<int, std::vector<float>> Sent; // master: the accumulated grid each slave holds
};

// The particles of one ion (a count, then each particle's fields that travel, in the order of
// VisitParticleFields); the fields that do not travel come back 0.
void PackParticles(const List<Particle>& particles, Message& message);
void UnpackParticles(Message& message, List<Particle>& particles);

// The parameter file as the master read it: the slaves read the same, whatever happens to the
// file during the run.
// The exchange's form travels with it.
bool SendParameters(Link& link, int to, const std::string& name, const std::string& text,
                    bool compact);
bool ReceiveParameters(Link& link, int from, std::string& name, std::string& text, bool& compact);
// A slave that stops tells its master why: its exit code and its message.
void SendSlaveError(Link& link, int parent, int code, const char* message);
void ReadSlaveError(Message& message, int& code, std::string& text);

bool SendStart(Link& link, int to, int seed1, int seed2, int block);
bool ReceiveStart(Link& link, int from, int& seed1, int& seed2, int& block);

// The four messages of an ion, in order, with their tags (1, 5, 5, 7): the particles, the two
// per-ion grids (reset after packing) and the lateral range.
constexpr int kIonMessageTags[4] = {kTagIonResult, kTagIonDamage, kTagIonDamage, kTagLateralRange};
void PackIonMessages(Simulation& sim, bool compact, Message (&out)[4]);

// Slave side of one exchange cycle after an ion: tags 1, 5, 5, 7, the per-ion grids reset in
// between; then tags 2 and 6 from the master. False when the master has gone.
bool SlaveExchange(Simulation& sim, Link& link, int parent, bool compact);

// Master side: unpacks a tag 1 message into Finished; then receives the two grids and the
// lateral range from the sender. False when the sender died during the cycle.
bool ReceiveIonResult(Simulation& sim, Link& link, int sender, Message& result,
                      const Exchange& exchange);
// Master side: the replies of a cycle (tags 2 and 6).
void SendHistogramAndDamageState(Simulation& sim, Link& link, int to, Exchange& exchange);
