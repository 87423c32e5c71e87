// How the master and its slaves reach each other, written once for the master and slave loops:
// through PVM (peers named by PVM task ids; slaves on any host of the file "load"), or through
// local sockets to slave processes that the master forks on this host (`-j N`; peers 1..N, the
// master 0). Messages are the same bytes either way.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "run/message.h"

enum class LinkKind { Pvm, Local, Mpi };

struct LocalPeer {
    int Id = 0;        // 1..N on the master's side; 0 (the master) on a slave's
    int Socket = -1;   // a stream socket; -1 once closed
    pid_t Process = 0; // the master's side: the slave's process
    int Output = -1;   // the master's side: the slave's standard error, read as it comes
    // Bytes read from the socket and not yet taken as frames: Pending[Taken, Read). The vector
    // only grows (no clearing or shifting per frame).
    std::vector<unsigned char> Pending;
    size_t Taken = 0, Read = 0;
    std::vector<unsigned char> Outgoing; // frames held until FlushSends, or not yet written
    size_t Written = 0;                  // of Outgoing (a link that does not wait)
    // The master's side: the process has ended (reaped), with this wait status; what it sent
    // before may still wait in the socket.
    bool Exited = false;
    int ExitStatus = 0;
};

struct Link {
    LinkKind Kind = LinkKind::Pvm;
    int EndedBy = 0; // MPI: the tag that ended the last Receive instead (kTagEndBlock, kTagStop)
    std::vector<LocalPeer> Peers;          // Local
    unsigned long long* Counted = nullptr; // when set, every byte sent and received is added
    bool Holding = false;                  // Local: Send keeps frames until FlushSends
    // Local, the master's side: a peer that does not read yet never holds up a send; what its
    // socket does not take is written while waiting in ReceiveAny.
    bool NoWaitingToSend = false;
    // The master's side: the longest a Receive from one peer (or an MPI send to one) waits, s
    // (0: no limit). A peer stopped in the middle of its messages then counts as gone (an MPI
    // send that is never taken ends the job).
    double WaitLimit = 0.0;
};

// Under MPI (mpirun, srun): rank 0 is the master, the others its slaves for every block.
// Whether this process was started by an MPI launcher, and whether this build has MPI.
bool MpiLaunched();
bool MpiBuilt();
// MPI_Init; this process's rank and the number of processes.
void MpiStart(int* argc, char*** argv, int& rank, int& size);
void MpiEnd();           // MPI_Finalize
void MpiAbort(int code); // ends every process of the job

// A peer as the user sees it: PVM's task id in hexadecimal (t40002), an MPI rank (rank 2), a
// local worker by number.
std::string PeerName(const Link& link, int peer);
// MPI: a peer that is stopped or hung cannot be ended alone, the job ends.
bool StallEndsJob(const Link& link);
// Local links: sends never wait for the peer, which can be given its next ion ahead (while it
// simulates one) and send its ions' messages in groups.
bool TakesWorkAhead(const Link& link);

// Sends the message; false when the peer has gone.
bool Send(Link& link, int to, int tag, const Message& message);
// Local links: the messages sent to one peer from HoldSends to FlushSends leave in one write,
// which wakes the peer once instead of once per message. Other links send at once. FlushSends
// is false when the peer has gone.
void HoldSends(Link& link);
bool FlushSends(Link& link, int to);
// Waits for the next message with `tag` from `from`; false when that peer has gone (or, on a
// local socket, sent another tag: the stream is out of step).
bool Receive(Link& link, int from, int tag, Message& message);

// The master: waits up to one second for a message of any of `peers`. Returns its sender, with
// `tag` and `message` filled; 0 when none came (messages of other peers, PVM's output notices
// and a closed socket are taken on the way); -1 when PVM itself fails, `tag` then holding its
// error code.
// With `only` set, only that peer's messages are taken (the others wait their turn).
int ReceiveAny(Link& link, const std::vector<int>& peers, int& tag, Message& message, int only = 0);
// Whether a message of `from` is waiting to be taken (local links: its first bytes have come).
// Always false on MPI links.
bool MessageWaiting(Link& link, int from);
// Whether the peer still runs, or has left messages to read: a local slave that has ended stays
// alive until everything it sent is read (its error may be the last thing it sent).
bool PeerAlive(Link& link, int peer);
// A local slave that ended of itself without a word (no error message): its exit status
// (`signal` 0) or the signal that ended it; false for any other peer.
bool PeerEndedOfItself(Link& link, int peer, int& status, int& signal);
// A PVM slave found gone: waits a moment for the error it may have sent just before (its
// messages and the daemon's word of its end take different ways). True with the message.
bool TakeLastError(Link& link, int peer, Message& message);
// The processor time a local slave has used so far (clock ticks); 0 for other peers.
unsigned long long PeerProcessorTicks(Link& link, int peer);
// Ends a peer that is stopped or hung: as StopPeer, and a PVM task on this host is killed by
// its process (a stopped task does not act on PVM's kill until it is continued).
void EndStalledPeer(Link& link, int peer);
// Shows on standard error what a PVM slave printed last (a local slave writes there itself).
void ShowPeerOutput(Link& link, int peer);
// Ends the peer (PVM: pvm_kill; local: the process killed and reaped, its socket closed).
void StopPeer(Link& link, int peer);

// The master's side of `-j N`: starts `count` slave processes of `executable` on this host
// (`executable --local-slave FD`), each connected by a socket pair whose end FD it inherits.
// The slaves die with the master. Returns how many were started.
int StartLocalSlaves(Link& link, int count, const char* executable);
// The option that makes a process a local slave, and its link to the master from the option's
// descriptor (false when it is not a socket).
constexpr const char* kLocalSlaveOption = "--local-slave";
bool ConnectToMaster(Link& link, const char* descriptor);
