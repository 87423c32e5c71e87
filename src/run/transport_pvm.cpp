// PVM links: peers are PVM task ids, slaves on any host of the file "load". A PVM message holds
// the length of the message's bytes, then the bytes.
#include <algorithm>
#include <csignal>
#include <pvm3.h>
#include <string>

#include "run/link_backend.h"

namespace {
void Pack(const Message& message) {
    pvm_initsend(PvmDataDefault);
    int length = int(message.Bytes.size());
    pvm_pkint(&length, 1, 1);
    if (length > 0)
        pvm_pkbyte(reinterpret_cast<char*>(const_cast<unsigned char*>(message.Bytes.data())),
                   length, 1);
}

void Unpack(Message& message) {
    message.Clear();
    int length = 0;
    pvm_upkint(&length, 1, 1);
    if (length <= 0) return;
    message.Bytes.resize(size_t(length));
    pvm_upkbyte(reinterpret_cast<char*>(message.Bytes.data()), length, 1);
}

// An output message (PvmOutputCode): the task, a count, and as many bytes (0: the end of its
// output; negative: PVM's notices of its start and end).
void TakeOutputMessage() {
    int tid = 0, count = 0;
    pvm_upkint(&tid, 1, 1);
    pvm_upkint(&count, 1, 1);
    if (count <= 0) return;
    std::string bytes(size_t(count), '\0');
    pvm_upkbyte(&bytes[0], count, 1);
    KeepOutput(tid, bytes, true);
}

} // namespace

namespace pvm_link {
bool Send(Link&, int to, int tag, const Message& message) {
    Pack(message);
    return pvm_send(to, tag) >= 0;
}

bool Receive(Link&, int from, int tag, Message& message, const Deadline& deadline) {
    struct timeval slice = {kWaitSlice, 0};
    for (;;) {
        const int buffer = pvm_trecv(from, tag, &slice);
        if (buffer < 0) return false;
        if (buffer > 0) break;
        if (from > 0 && pvm_pstat(from) != PvmOk) return false; // the peer has gone
        if (deadline.Passed()) return false;                    // stopped or hung
    }
    Unpack(message);
    return true;
}

int ReceiveAny(Link&, const std::vector<int>& peers, int& tag, Message& message, int only) {
    struct timeval slice = {kWaitSlice, 0};
    if (only) // what the slaves print still comes in
        while (pvm_nrecv(-1, kTagOutput) > 0) TakeOutputMessage();
    const int buffer = pvm_trecv(only ? only : -1, -1, &slice);
    if (buffer < 0) {
        tag = buffer;
        return -1;
    }
    if (buffer == 0) return 0;
    int bytes, sender;
    pvm_bufinfo(buffer, &bytes, &tag, &sender);
    if (tag == kTagOutput) {
        TakeOutputMessage();
        return 0;
    }
    if (std::find(peers.begin(), peers.end(), sender) == peers.end()) {
        pvm_freebuf(buffer); // a message of a slave of an earlier block
        return 0;
    }
    Unpack(message);
    return sender;
}

bool MessageWaiting(Link&, int from) {
    return pvm_probe(from, -1) > 0;
}

bool PeerAlive(Link&, int peer) {
    return pvm_pstat(peer) == PvmOk;
}

// Its messages and the daemon's word of its end take different ways: the error a slave sent
// just before it ended may come a moment later.
bool TakeLastError(Link&, int peer, Message& message) {
    struct timeval wait = {0, 500000};
    if (pvm_trecv(peer, kTagSlaveError, &wait) <= 0) return false;
    Unpack(message);
    return true;
}

// A stopped task does not act on pvm_kill until it is continued: one on this host is killed by
// its process.
void EndStalled(Link&, int peer) {
    if (pvm_tidtohost(peer) != pvm_tidtohost(pvm_mytid())) return;
    int count = 0;
    pvmtaskinfo* tasks = nullptr;
    if (pvm_tasks(0, &count, &tasks) >= 0)
        for (int i = 0; i < count; ++i)
            if (tasks[i].ti_tid == peer && tasks[i].ti_pid > 0) kill(tasks[i].ti_pid, SIGKILL);
}

void Stop(Link&, int peer) {
    pvm_kill(peer);
}

void TakeOutput(Link&, int) {
    while (pvm_nrecv(-1, kTagOutput) > 0) TakeOutputMessage();
}
} // namespace pvm_link

// In the order of LinkBackend's fields.
const LinkBackend kPvmBackend = {
    "t%x",
    false,
    false,
    pvm_link::Send,
    pvm_link::Receive,
    pvm_link::ReceiveAny,
    pvm_link::MessageWaiting,
    pvm_link::PeerAlive,
    pvm_link::TakeLastError,
    pvm_link::EndStalled,
    pvm_link::Stop,
    pvm_link::TakeOutput,
};
