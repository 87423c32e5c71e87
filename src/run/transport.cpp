#include "run/transport.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <pvm3.h>
#ifdef ZORBEX_MPI
#include <mpi.h>
#endif
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include <chrono>
#include <deque>
#include <map>
#include <set>
#include <string>

#include "run/progress.h"
#include "support/cache_stamp.h"
#include "support/fatal.h"

namespace {
// The last lines each PVM slave printed, to show when it fails.
struct SlaveOutput {
    std::string partial;
    std::deque<std::string> lines;
};
std::map<int, SlaveOutput> outputs;
constexpr size_t kKeptLines = 12;
std::set<std::string> cacheNotices; // shown already (every slave reads the same tables)

// "[t40002]" for a PVM task, "[2]" for a local worker.
std::string PeerLabel(int peer, bool pvm) {
    char label[24];
    std::snprintf(label, sizeof(label), pvm ? "[t%x]" : "[%d]", peer);
    return label;
}

// Takes bytes a slave printed into its last lines. A line saying that a cache file is not used
// is shown at once, once per run: the slave computes that table again before its ions.
void KeepOutput(int peer, const std::string& bytes, bool pvm) {
    SlaveOutput& out = outputs[peer];
    out.partial += bytes;
    size_t end;
    constexpr size_t kEnding = sizeof(kCacheNotUsed) - 1;
    while ((end = out.partial.find('\n')) != std::string::npos) {
        out.lines.push_back(out.partial.substr(0, end));
        out.partial.erase(0, end + 1);
        const std::string& line = out.lines.back();
        if (line.size() > kEnding &&
            line.compare(line.size() - kEnding, kEnding, kCacheNotUsed) == 0 &&
            cacheNotices.insert(line).second) {
            ProgressBeforeMessage();
            std::cerr << "#   " << PeerLabel(peer, pvm) << " " << line << std::endl;
        }
        if (out.lines.size() > kKeptLines) out.lines.pop_front();
    }
}

// Reads what a local slave has printed, without waiting; closes the pipe at its end.
void DrainLocalOutput(LocalPeer& peer) {
    char buffer[4096];
    while (peer.Output >= 0) {
        const ssize_t n = read(peer.Output, buffer, sizeof(buffer));
        if (n > 0) {
            KeepOutput(peer.Id, std::string(buffer, size_t(n)), false);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        close(peer.Output);
        peer.Output = -1;
    }
}

// An output message (PvmOutputCode): the task, a count, and as many bytes (0: the end of its
// output; negative: PVM's notices of its start and end).
void TakeOutput() {
    int tid = 0, count = 0;
    pvm_upkint(&tid, 1, 1);
    pvm_upkint(&count, 1, 1);
    if (count <= 0) return;
    std::string bytes(size_t(count), '\0');
    pvm_upkbyte(&bytes[0], count, 1);
    KeepOutput(tid, bytes, true);
}

// A point in time `seconds` from now (never, for 0 or less).
struct Deadline {
    std::chrono::steady_clock::time_point At;
    bool Never;
    explicit Deadline(double seconds)
        : At(std::chrono::steady_clock::now() +
             std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                 std::chrono::duration<double>(seconds > 0.0 ? seconds : 0.0))),
          Never(seconds <= 0.0) {}
    bool Passed() const { return !Never && std::chrono::steady_clock::now() > At; }
};

// A PVM message holds the length of the message's bytes, then the bytes.
constexpr int kPvmSlice = 1; // s: a peer is waited for in slices, so that its death is noticed

void PvmPack(const Message& message) {
    pvm_initsend(PvmDataDefault);
    int length = int(message.Bytes.size());
    pvm_pkint(&length, 1, 1);
    if (length > 0)
        pvm_pkbyte(reinterpret_cast<char*>(const_cast<unsigned char*>(message.Bytes.data())),
                   length, 1);
}

void PvmUnpack(Message& message) {
    message.Clear();
    int length = 0;
    pvm_upkint(&length, 1, 1);
    if (length <= 0) return;
    message.Bytes.resize(size_t(length));
    pvm_upkbyte(reinterpret_cast<char*>(message.Bytes.data()), length, 1);
}

LocalPeer* Find(Link& link, int id) {
    for (LocalPeer& p : link.Peers)
        if (p.Id == id) return &p;
    return nullptr;
}

// The header and the message in one call where the socket takes them (the rest after).
bool WriteFrame(int fd, const Message& header, const Message& message) {
    iovec parts[2] = {{const_cast<unsigned char*>(header.Bytes.data()), header.Bytes.size()},
                      {const_cast<unsigned char*>(message.Bytes.data()), message.Bytes.size()}};
    int first = 0;
    while (first < 2) {
        msghdr m{};
        m.msg_iov = parts + first;
        m.msg_iovlen = size_t(2 - first);
        const ssize_t n = sendmsg(fd, &m, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        size_t done = size_t(n);
        while (first < 2 && done >= parts[first].iov_len) done -= parts[first++].iov_len;
        if (first < 2) {
            parts[first].iov_base = static_cast<unsigned char*>(parts[first].iov_base) + done;
            parts[first].iov_len -= done;
        }
    }
    return true;
}

void Close(LocalPeer& peer) {
    if (peer.Socket >= 0) close(peer.Socket);
    peer.Socket = -1;
    peer.Taken = peer.Read = 0;
    peer.Outgoing.clear();
    peer.Written = 0;
}

// One frame of a local socket: the tag and the length (4 bytes each, big-endian), then the
// message's bytes. Frames are read in as large pieces as the socket holds (one call for
// several frames of an ion, mostly).
constexpr size_t kFrameHeader = 8;

uint32_t BigEndianWord(const unsigned char* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

constexpr size_t kReadPiece = 65536; // bytes asked of one read

// Whether a whole frame is pending.
bool FramePending(const LocalPeer& peer) {
    const size_t held = peer.Read - peer.Taken;
    return held >= kFrameHeader &&
           held >= kFrameHeader + BigEndianWord(peer.Pending.data() + peer.Taken + 4);
}

// One read of what the socket holds (waiting for it when there is nothing); false, the socket
// closed, at its end.
bool ReadMore(LocalPeer& peer) {
    if (peer.Pending.size() - peer.Read < kReadPiece) {
        // Room for a piece: the unread part to the front, the buffer larger if need be.
        if (peer.Taken > 0) {
            std::memmove(peer.Pending.data(), peer.Pending.data() + peer.Taken,
                         peer.Read - peer.Taken);
            peer.Read -= peer.Taken;
            peer.Taken = 0;
        }
        if (peer.Pending.size() - peer.Read < kReadPiece)
            peer.Pending.resize(peer.Read + kReadPiece);
    }
    ssize_t n;
    do n = read(peer.Socket, peer.Pending.data() + peer.Read, peer.Pending.size() - peer.Read);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        Close(peer);
        return false;
    }
    peer.Read += size_t(n);
    return true;
}

bool ReadFrame(LocalPeer& peer, int& tag, Message& message) {
    while (!FramePending(peer))
        if (!ReadMore(peer)) return false;
    const unsigned char* b = peer.Pending.data() + peer.Taken;
    tag = int32_t(BigEndianWord(b));
    const uint32_t length = BigEndianWord(b + 4);
    message.Clear();
    message.Bytes.assign(b + kFrameHeader, b + kFrameHeader + length);
    peer.Taken += kFrameHeader + length;
    if (peer.Taken == peer.Read) peer.Taken = peer.Read = 0;
    return true;
}

// Writes what the peer's queue holds: all of it, or (a link that does not wait) what the socket
// takes now. False when the peer has gone.
bool WriteOutgoing(const Link& link, LocalPeer& peer) {
    const int flags = MSG_NOSIGNAL | (link.NoWaitingToSend ? MSG_DONTWAIT : 0);
    while (peer.Written < peer.Outgoing.size()) {
        const ssize_t n = send(peer.Socket, peer.Outgoing.data() + peer.Written,
                               peer.Outgoing.size() - peer.Written, flags);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true; // later
        if (n <= 0) {
            peer.Outgoing.clear();
            peer.Written = 0;
            Close(peer);
            return false;
        }
        peer.Written += size_t(n);
    }
    peer.Outgoing.clear();
    peer.Written = 0;
    return true;
}

unsigned long long FrameBytes(const Message& message) {
    return message.Bytes.size() + 8;
}
} // namespace

bool Send(Link& link, int to, int tag, const Message& message) {
    if (link.Counted) *link.Counted += FrameBytes(message);
    if (link.Kind == LinkKind::Pvm) {
        PvmPack(message);
        return pvm_send(to, tag) >= 0;
    }
#ifdef ZORBEX_MPI
    if (link.Kind == LinkKind::Mpi) {
        if (link.WaitLimit <= 0.0)
            return MPI_Send(message.Bytes.data(), int(message.Bytes.size()), MPI_BYTE, to, tag,
                            MPI_COMM_WORLD) == MPI_SUCCESS;
        // A large message waits for its receiver: a stopped one would hold the master for good.
        MPI_Request request;
        MPI_Isend(message.Bytes.data(), int(message.Bytes.size()), MPI_BYTE, to, tag,
                  MPI_COMM_WORLD, &request);
        const Deadline deadline(link.WaitLimit);
        for (int done = 0;;) {
            MPI_Test(&request, &done, MPI_STATUS_IGNORE);
            if (done) return true;
            if (deadline.Passed())
                Fatal(ExitCode::kNoSlaves,
                      "# Error: slave rank %d takes no message for %g s: it is stopped or hung "
                      "(--stall-limit sets the wait)",
                      to, link.WaitLimit);
            usleep(50);
        }
    }
#endif
    LocalPeer* peer = Find(link, to);
    if (!peer || peer->Socket < 0) return false;
    Message header;
    header.PutInt(tag);
    header.PutWord(uint32_t(message.Bytes.size()));
    if (link.Holding || peer->Written < peer->Outgoing.size()) { // held, or behind others
        peer->Outgoing.insert(peer->Outgoing.end(), header.Bytes.begin(), header.Bytes.end());
        peer->Outgoing.insert(peer->Outgoing.end(), message.Bytes.begin(), message.Bytes.end());
        return link.Holding || WriteOutgoing(link, *peer);
    }
    if (!WriteFrame(peer->Socket, header, message)) {
        Close(*peer);
        return false;
    }
    return true;
}

void HoldSends(Link& link) {
    link.Holding = link.Kind == LinkKind::Local;
}

bool FlushSends(Link& link, int to) {
    if (!link.Holding) return true;
    link.Holding = false;
    LocalPeer* peer = Find(link, to);
    if (!peer || peer->Socket < 0) return false;
    return WriteOutgoing(link, *peer);
}

bool Receive(Link& link, int from, int tag, Message& message) {
    const Deadline deadline(link.WaitLimit);
    if (link.Kind == LinkKind::Pvm) {
        struct timeval slice = {kPvmSlice, 0};
        for (;;) {
            const int buffer = pvm_trecv(from, tag, &slice);
            if (buffer < 0) return false;
            if (buffer > 0) break;
            if (from > 0 && pvm_pstat(from) != PvmOk) return false; // the peer has gone
            if (deadline.Passed()) return false;                    // stopped or hung
        }
        PvmUnpack(message);
    } else if (link.Kind == LinkKind::Mpi) {
#ifdef ZORBEX_MPI
        // A message of the master that ends the block or the run comes instead of the one
        // waited for: it is taken and said in EndedBy.
        MPI_Status status;
        if (link.WaitLimit <= 0.0) {
            MPI_Probe(from, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
        } else {
            for (int arrived = 0;;) {
                MPI_Iprobe(from, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
                if (arrived) break;
                if (deadline.Passed()) return false; // stopped or hung
                usleep(50);
            }
        }
        int count = 0;
        MPI_Get_count(&status, MPI_BYTE, &count);
        message.Clear();
        message.Bytes.resize(size_t(count));
        MPI_Recv(message.Bytes.data(), count, MPI_BYTE, from, status.MPI_TAG, MPI_COMM_WORLD,
                 MPI_STATUS_IGNORE);
        if (status.MPI_TAG != tag) {
            link.EndedBy = status.MPI_TAG;
            return false;
        }
#endif
    } else {
        LocalPeer* peer = Find(link, from);
        int got = 0;
        if (!peer || peer->Socket < 0) return false;
        // Within the limit, the whole frame must come.
        while (link.WaitLimit > 0.0 && !FramePending(*peer)) {
            pollfd readable = {peer->Socket, POLLIN, 0};
            if (poll(&readable, 1, 1000) > 0) {
                if (!ReadMore(*peer)) return false;
            } else if (deadline.Passed()) {
                return false; // stopped or hung
            }
        }
        if (!ReadFrame(*peer, got, message)) return false;
        if (got != tag) {
            Close(*peer);
            return false;
        }
    }
    if (link.Counted) *link.Counted += FrameBytes(message);
    return true;
}

namespace {
int ReceiveAnyPvm(Link& link, const std::vector<int>& peers, int& tag, Message& message, int only) {
    struct timeval slice = {kPvmSlice, 0};
    if (only) // what the slaves print still comes in
        while (pvm_nrecv(-1, kTagOutput) > 0) TakeOutput();
    const int buffer = pvm_trecv(only ? only : -1, -1, &slice);
    if (buffer < 0) {
        tag = buffer;
        return -1;
    }
    if (buffer == 0) return 0;
    int bytes, sender;
    pvm_bufinfo(buffer, &bytes, &tag, &sender);
    if (tag == kTagOutput) {
        TakeOutput();
        return 0;
    }
    if (std::find(peers.begin(), peers.end(), sender) == peers.end()) {
        pvm_freebuf(buffer); // a message of a slave of an earlier block
        return 0;
    }
    PvmUnpack(message);
    if (link.Counted) *link.Counted += FrameBytes(message);
    return sender;
}

#ifdef ZORBEX_MPI
int ReceiveAnyMpi(Link& link, const std::vector<int>& peers, int& tag, Message& message, int only) {
    // Asked for in short pauses: the master leaves the processor to the slaves of an
    // oversubscribed host.
    for (int waited = 0; waited < 20000; ++waited) {
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(only ? only : MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
        if (!arrived) {
            usleep(50);
            continue;
        }
        int count = 0;
        MPI_Get_count(&status, MPI_BYTE, &count);
        message.Clear();
        message.Bytes.resize(size_t(count));
        MPI_Recv(message.Bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG,
                 MPI_COMM_WORLD, MPI_STATUS_IGNORE);
        if (std::find(peers.begin(), peers.end(), status.MPI_SOURCE) == peers.end()) return 0;
        tag = status.MPI_TAG;
        if (link.Counted) *link.Counted += FrameBytes(message);
        return status.MPI_SOURCE;
    }
    return 0;
}
#endif

int ReceiveAnyLocal(Link& link, const std::vector<int>& peers, int& tag, Message& message,
                    int only) {
    // A frame already read comes first.
    for (int id : peers)
        if (LocalPeer* p = Find(link, id);
            p && p->Socket >= 0 && (!only || id == only) && FramePending(*p)) {
            ReadFrame(*p, tag, message);
            if (link.Counted) *link.Counted += FrameBytes(message);
            return id;
        }
    // The sockets of the peers, then the pipes of what they print.
    std::vector<pollfd> waiting;
    std::vector<LocalPeer*> owners;
    for (int pass = 0; pass < 2; ++pass)
        for (int id : peers)
            if (LocalPeer* p = Find(link, id)) {
                const int fd = pass == 0 ? p->Socket : p->Output;
                // A queue not yet written goes on while waiting, whoever's turn it is.
                const bool sending = pass == 0 && p->Written < p->Outgoing.size();
                const bool reading = pass == 1 || !only || id == only;
                if (fd < 0 || !(reading || sending)) continue;
                waiting.push_back({fd, short((reading ? POLLIN : 0) | (sending ? POLLOUT : 0)), 0});
                owners.push_back(p);
            }
    if (waiting.empty()) return 0;
    if (poll(waiting.data(), waiting.size(), kPvmSlice * 1000) <= 0) return 0;
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (waiting[i].revents != 0 && waiting[i].fd == owners[i]->Output)
            DrainLocalOutput(*owners[i]);
        if ((waiting[i].revents & POLLOUT) && waiting[i].fd == owners[i]->Socket)
            WriteOutgoing(link, *owners[i]);
        waiting[i].revents &= short(~POLLOUT);
    }
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (waiting[i].revents == 0 || waiting[i].fd != owners[i]->Socket) continue;
        if (only && owners[i]->Id != only) continue;        // polled for its queue only
        if (!ReadFrame(*owners[i], tag, message)) return 0; // gone: PeerAlive says so
        if (link.Counted) *link.Counted += FrameBytes(message);
        return owners[i]->Id;
    }
    return 0;
}
} // namespace

int ReceiveAny(Link& link, const std::vector<int>& peers, int& tag, Message& message, int only) {
    if (link.Kind == LinkKind::Pvm) return ReceiveAnyPvm(link, peers, tag, message, only);
#ifdef ZORBEX_MPI
    if (link.Kind == LinkKind::Mpi) return ReceiveAnyMpi(link, peers, tag, message, only);
#endif
    return ReceiveAnyLocal(link, peers, tag, message, only);
}

bool MessageWaiting(Link& link, int from) {
    if (link.Kind != LinkKind::Local) return false;
    LocalPeer* peer = Find(link, from);
    if (!peer || peer->Socket < 0) return false;
    if (peer->Read > peer->Taken) return true;
    pollfd readable = {peer->Socket, POLLIN, 0};
    return poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN);
}

bool PeerAlive(Link& link, int peer) {
    if (link.Kind == LinkKind::Pvm) return pvm_pstat(peer) == PvmOk;
    if (link.Kind == LinkKind::Mpi) return true; // MPI ends the job when a process dies
    LocalPeer* p = Find(link, peer);
    if (!p || p->Socket < 0) return false;
    if (p->Process > 0) {
        int status;
        if (waitpid(p->Process, &status, WNOHANG) == p->Process) {
            p->Process = 0;
            p->Exited = true;
            p->ExitStatus = status;
        }
    }
    // What an ended slave sent is read first (ReceiveAny closes the socket at its end): its last
    // message may say why it ended.
    return !p->Exited || MessageWaiting(link, peer);
}

bool PeerEndedOfItself(Link& link, int peer, int& status, int& signal) {
    LocalPeer* p = link.Kind == LinkKind::Local ? Find(link, peer) : nullptr;
    if (!p || !p->Exited) return false;
    status = WIFEXITED(p->ExitStatus) ? WEXITSTATUS(p->ExitStatus) : 0;
    signal = WIFSIGNALED(p->ExitStatus) ? WTERMSIG(p->ExitStatus) : 0;
    return true;
}

bool TakeLastError(Link& link, int peer, Message& message) {
    if (link.Kind != LinkKind::Pvm) return false;
    struct timeval wait = {0, 500000};
    if (pvm_trecv(peer, kTagSlaveError, &wait) <= 0) return false;
    PvmUnpack(message);
    return true;
}

unsigned long long PeerProcessorTicks(Link& link, int peer) {
    LocalPeer* p = link.Kind == LinkKind::Local ? Find(link, peer) : nullptr;
    if (!p || p->Process <= 0) return 0;
    char path[64];
    std::snprintf(path, sizeof(path), "/proc/%d/stat", int(p->Process));
    FILE* f = std::fopen(path, "r");
    if (!f) return 0;
    char line[1024];
    const bool read = std::fgets(line, sizeof(line), f) != nullptr;
    std::fclose(f);
    // The fields after the command's closing parenthesis: state is the 3rd field of the file,
    // user and system time the 14th and 15th.
    const char* after = read ? std::strrchr(line, ')') : nullptr;
    unsigned long long user = 0, system = 0;
    if (!after || std::sscanf(after + 1, " %*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu",
                              &user, &system) != 2)
        return 0;
    return user + system;
}

void EndStalledPeer(Link& link, int peer) {
    if (link.Kind == LinkKind::Pvm && pvm_tidtohost(peer) == pvm_tidtohost(pvm_mytid())) {
        int count = 0;
        pvmtaskinfo* tasks = nullptr;
        if (pvm_tasks(0, &count, &tasks) >= 0)
            for (int i = 0; i < count; ++i)
                if (tasks[i].ti_tid == peer && tasks[i].ti_pid > 0) kill(tasks[i].ti_pid, SIGKILL);
    }
    StopPeer(link, peer);
}

void StopPeer(Link& link, int peer) {
    if (link.Kind == LinkKind::Pvm) {
        pvm_kill(peer);
        return;
    }
    if (link.Kind == LinkKind::Mpi) return; // its block is ended by a message
    LocalPeer* p = Find(link, peer);
    if (!p) return;
    Close(*p);
    if (p->Output >= 0) close(p->Output);
    p->Output = -1;
    if (p->Process > 0) {
        kill(p->Process, SIGKILL);
        waitpid(p->Process, nullptr, 0);
        p->Process = 0;
    }
}

int StartLocalSlaves(Link& link, int count, const char* executable) {
    link.Kind = LinkKind::Local;
    const pid_t master = getpid();
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    int started = 0;
    for (int id = 1; id <= count; ++id) {
        int pair[2], output[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) break;
        if (pipe2(output, O_CLOEXEC) != 0) {
            close(pair[0]);
            close(pair[1]);
            break;
        }
        const pid_t child = fork();
        if (child < 0) {
            for (int fd : {pair[0], pair[1], output[0], output[1]}) close(fd);
            break;
        }
        if (child == 0) {
            // The slave dies with its master, whatever ends the master; Ctrl-C is the
            // master's to handle (it ends the block and the slaves).
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != master) _exit(0);
            std::signal(SIGINT, SIG_IGN);
            const int socket = dup(pair[1]); // without close-on-exec: the slave's end
            if (socket < 0 || dup2(output[1], STDERR_FILENO) < 0) _exit(127);
            const std::string descriptor = std::to_string(socket);
            execl(executable, executable, kLocalSlaveOption, descriptor.c_str(),
                  static_cast<char*>(nullptr));
            std::fprintf(stderr, "# Error: cannot start %s: %s\n", executable,
                         std::strerror(errno));
            _exit(127);
        }
        close(pair[1]);
        close(output[1]);
        fcntl(output[0], F_SETFL, O_NONBLOCK);
        LocalPeer peer;
        peer.Id = id;
        peer.Socket = pair[0];
        peer.Process = child;
        peer.Output = output[0];
        link.Peers.push_back(std::move(peer));
        ++started;
    }
    return started;
}

bool ConnectToMaster(Link& link, const char* descriptor) {
    char* end = nullptr;
    const long fd = std::strtol(descriptor, &end, 10);
    int type = 0;
    socklen_t size = sizeof(type);
    if (end == descriptor || *end != '\0' || fd < 0 || fd > 65535 ||
        getsockopt(int(fd), SOL_SOCKET, SO_TYPE, &type, &size) != 0 || type != SOCK_STREAM)
        return false;
    fcntl(int(fd), F_SETFD, FD_CLOEXEC);
    link.Kind = LinkKind::Local;
    LocalPeer master;
    master.Socket = int(fd);
    link.Peers.assign(1, std::move(master));
    return true;
}

void ShowPeerOutput(Link& link, int peer) {
    if (link.Kind == LinkKind::Pvm) {
        while (pvm_nrecv(-1, kTagOutput) > 0) TakeOutput();
    } else if (LocalPeer* p = Find(link, peer)) {
        DrainLocalOutput(*p);
    }
    SlaveOutput& out = outputs[peer];
    if (!out.partial.empty()) out.lines.push_back(out.partial);
    for (const std::string& line : out.lines)
        std::cerr << "#   " << PeerLabel(peer, link.Kind == LinkKind::Pvm) << " " << line << "\n";
    out.lines.clear();
    out.partial.clear();
    std::cerr.flush();
}

bool MpiLaunched() {
    // Open MPI's mpirun; a PMI or PMIx launcher (MPICH, srun --mpi=pmi2 / pmix).
    for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMI_SIZE", "PMIX_RANK"})
        if (std::getenv(name)) return true;
    return false;
}

#ifdef ZORBEX_MPI
bool MpiBuilt() {
    return true;
}
void MpiStart(int* argc, char*** argv, int& rank, int& size) {
    MPI_Init(argc, argv);
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
}
void MpiEnd() {
    MPI_Finalize();
}
void MpiAbort(int code) {
    std::fflush(nullptr);
    MPI_Abort(MPI_COMM_WORLD, code);
}
#else
bool MpiBuilt() {
    return false;
}
void MpiStart(int*, char***, int& rank, int& size) {
    rank = 0;
    size = 1;
}
void MpiEnd() {}
void MpiAbort(int) {}
#endif
