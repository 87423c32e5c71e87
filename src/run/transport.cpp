/*
 * Passes each call on a link to the backend of its kind, so the master and slave loops need not
 * know how a peer is reached. BackendOf picks that table of functions on every call. What is done
 * here, around the backends, is the byte count, the deadline of a Receive and the order of steps
 * when a peer is ended.
 */
#include "run/transport.h"

#include <cstdio>

#include "run/link_backend.h"

namespace {
// The one place a link's kind picks its operations.
const LinkBackend& BackendOf(const Link& link) {
    switch (link.Kind) {
    case LinkKind::Pvm:
        return kPvmBackend;
    case LinkKind::Mpi:
        return kMpiBackend;
    case LinkKind::Local:
        break;
    }
    return kLocalBackend;
}

// Bytes a message counts for in the exchange figures: its own and a frame's header.
void Count(const Link& link, const Message& message) {
    // A message of 100 bytes adds 108; with Counted null nothing is added.
    if (link.Counted) *link.Counted += message.Bytes.size() + 8;
}
} // namespace

std::string PeerName(const Link& link, int peer) {
    char name[32];
    std::snprintf(name, sizeof(name), BackendOf(link).PeerFormat, peer);
    return name;
}

bool StallEndsJob(const Link& link) {
    return BackendOf(link).StallEndsJob;
}

bool TakesWorkAhead(const Link& link) {
    return BackendOf(link).TakesWorkAhead;
}

bool Send(Link& link, int to, int tag, const Message& message) {
    // Counted before the attempt, so a send that fails is in the figures too.
    Count(link, message);
    return BackendOf(link).Send(link, to, tag, message);
}

void HoldSends(Link& link) {
    // On other kinds Holding stays false, and FlushSends then returns true at once.
    link.Holding = link.Kind == LinkKind::Local;
}

bool Receive(Link& link, int from, int tag, Message& message) {
    const Deadline deadline(link.WaitLimit);
    if (!BackendOf(link).Receive(link, from, tag, message, deadline)) return false;
    Count(link, message);
    return true;
}

int ReceiveAny(Link& link, const std::vector<int>& peers, int& tag, Message& message, int only) {
    const int from = BackendOf(link).ReceiveAny(link, peers, tag, message, only);
    // 0 (nothing came) and -1 (PVM failed) bring no message to count.
    if (from > 0) Count(link, message);
    return from;
}

bool MessageWaiting(Link& link, int from) {
    return BackendOf(link).MessageWaiting(link, from);
}

bool PeerAlive(Link& link, int peer) {
    return BackendOf(link).PeerAlive(link, peer);
}

bool TakeLastError(Link& link, int peer, Message& message) {
    return BackendOf(link).TakeLastError(link, peer, message);
}

void EndStalledPeer(Link& link, int peer) {
    BackendOf(link).EndStalled(link, peer);
    StopPeer(link, peer);
}

void StopPeer(Link& link, int peer) {
    BackendOf(link).Stop(link, peer);
}

void ShowPeerOutput(Link& link, int peer) {
    // Must come before StopPeer on a local link: that closes the pipe, and output still in it
    // would be lost.
    BackendOf(link).TakeOutput(link, peer);
    ShowKeptOutput(peer, link.Kind == LinkKind::Pvm);
}
