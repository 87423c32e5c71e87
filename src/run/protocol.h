// The master–slave messages over PVM 3: tags, contents in packing order (portable encoding),
// and the waiting that notices a peer that has gone.
#pragma once

#include <string>

#include "run/simulation.h"

enum MessageTag : int {
    kTagIonResult = 1,      // slave → master: the finished particles of one ion
    kTagHistogramState = 2, // master → slave: levels and splitting depths of the histograms
    kTagStart = 4,          // master → slave: seeds and block index
    kTagIonDamage = 5,      // slave → master, twice: the ion's survival and defect grids
    kTagDamageState = 6,    // master → slave: the accumulated damage grid
    kTagLateralRange = 7,   // slave → master: the lateral bin range seen
    kTagSlaveError = 8,     // slave → master: the exit code and message of a slave that stops
    kTagParameters = 9,     // master → slave: the parameter file's name and content
    kTagOutput = 10,        // PVM → master: what a slave prints (PvmOutputCode)
};

// Packs / unpacks `count` floats (at most one grid) in the portable encoding, the same bytes
// as pvm_pkfloat / pvm_upkfloat.
void PackFloats(const float* values, int count);
void UnpackFloats(float* values, int count);

// The particles of one ion (a count, then each particle's fields that travel, in the order of
// VisitParticleFields) into the active send buffer / from the active receive buffer; the
// fields that do not travel come back 0.
void PackParticles(List<Particle>& particles);
void UnpackParticles(List<Particle>& particles);

// Removes the files PVM left for tasks of this user that no longer run, and the daemon file
// of a daemon that was killed (see protocol.cpp); called before the process's first PVM call.
void RemoveStalePvmFiles();
// Whether this user's PVM daemon runs on this host (its file, pvmd.<uid>, exists).
bool PvmDaemonRunning();
// That file: PVM_TMP (default /tmp) and pvmd.<uid>.
std::string PvmDaemonFile();

// A readable text for a PVM error code.
const char* PvmErrorText(int code);

// Waits for a message with `tag` from task `from`; -1 when that task (or PVM) has gone.
int WaitForMessage(int from, int tag);

// The parameter file as the master read it: the slaves read the same, whatever happens to the
// file during the run.
void SendParameters(int tid, const std::string& name, const std::string& text);
void ReceiveParameters(std::string& name, std::string& text); // from the active buffer
// A slave that stops tells its master why: its exit code and its message.
void SendSlaveError(int parent, int code, const char* message);
void ReceiveSlaveError(int& code, std::string& message); // from the active buffer

void SendStart(int tid, int seed1, int seed2, int block);
void ReceiveStart(int& seed1, int& seed2, int& block); // from the active receive buffer

// Slave side of one exchange cycle after an ion: tags 1, 5, 5, 7, the per-ion grids reset in
// between; then tags 2 and 6 from the master. False when the master has gone.
bool SlaveExchange(Simulation& sim, int parent);

// Master side: unpacks a tag 1 message (the active buffer) into Finished; then receives the two
// grids and the lateral range from the sender. False when the sender died during the cycle.
bool ReceiveIonResult(Simulation& sim, int sender);
// Master side: the replies of a cycle (tags 2 and 6).
void SendHistogramAndDamageState(Simulation& sim, int tid);
