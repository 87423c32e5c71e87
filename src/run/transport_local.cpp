// Local links (`-j N`): slave processes the master forks on this host, each reached through a
// socket pair (peers 1..N, the master 0), their standard error through a pipe.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

#include "run/link_backend.h"

namespace {
LocalPeer* Find(Link& link, int id) {
    for (LocalPeer& p : link.Peers)
        if (p.Id == id) return &p;
    return nullptr;
}

// Reads what a local slave has printed, without waiting; closes the pipe at its end.
void DrainOutput(LocalPeer& peer) {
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

} // namespace

namespace local_link {
bool Send(Link& link, int to, int tag, const Message& message) {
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

// Within the wait limit the whole frame must come; another tag than the one waited for puts
// the stream out of step, and the peer is closed.
bool Receive(Link& link, int from, int tag, Message& message, const Deadline& deadline) {
    LocalPeer* peer = Find(link, from);
    int got = 0;
    if (!peer || peer->Socket < 0) return false;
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
    return true;
}

int ReceiveAny(Link& link, const std::vector<int>& peers, int& tag, Message& message, int only) {
    // A frame already read comes first.
    for (int id : peers)
        if (LocalPeer* p = Find(link, id);
            p && p->Socket >= 0 && (!only || id == only) && FramePending(*p)) {
            ReadFrame(*p, tag, message);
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
    if (poll(waiting.data(), waiting.size(), kWaitSlice * 1000) <= 0) return 0;
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (waiting[i].revents != 0 && waiting[i].fd == owners[i]->Output) DrainOutput(*owners[i]);
        if ((waiting[i].revents & POLLOUT) && waiting[i].fd == owners[i]->Socket)
            WriteOutgoing(link, *owners[i]);
        waiting[i].revents &= short(~POLLOUT);
    }
    for (size_t i = 0; i < waiting.size(); ++i) {
        if (waiting[i].revents == 0 || waiting[i].fd != owners[i]->Socket) continue;
        if (only && owners[i]->Id != only) continue;        // polled for its queue only
        if (!ReadFrame(*owners[i], tag, message)) return 0; // gone: PeerAlive says so
        return owners[i]->Id;
    }
    return 0;
}

bool MessageWaiting(Link& link, int from) {
    LocalPeer* peer = Find(link, from);
    if (!peer || peer->Socket < 0) return false;
    if (peer->Read > peer->Taken) return true;
    pollfd readable = {peer->Socket, POLLIN, 0};
    return poll(&readable, 1, 0) > 0 && (readable.revents & POLLIN);
}

// What an ended slave sent is read first (ReceiveAny closes the socket at its end): its last
// message may say why it ended.
bool PeerAlive(Link& link, int peer) {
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
    return !p->Exited || local_link::MessageWaiting(link, peer);
}

bool TakeLastError(Link&, int, Message&) {
    return false; // a local slave's error comes through its socket, read before its end
}

void EndStalled(Link&, int) {} // Stop kills the process, stopped or not

void Stop(Link& link, int peer) {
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

void TakeOutput(Link& link, int peer) {
    if (LocalPeer* p = Find(link, peer)) DrainOutput(*p);
}
} // namespace local_link

// In the order of LinkBackend's fields.
const LinkBackend kLocalBackend = {
    "%d",
    false,
    true,
    local_link::Send,
    local_link::Receive,
    local_link::ReceiveAny,
    local_link::MessageWaiting,
    local_link::PeerAlive,
    local_link::TakeLastError,
    local_link::EndStalled,
    local_link::Stop,
    local_link::TakeOutput,
};

bool FlushSends(Link& link, int to) {
    if (!link.Holding) return true;
    link.Holding = false;
    LocalPeer* peer = Find(link, to);
    if (!peer || peer->Socket < 0) return false;
    return WriteOutgoing(link, *peer);
}

bool PeerEndedOfItself(Link& link, int peer, int& status, int& signal) {
    LocalPeer* p = link.Kind == LinkKind::Local ? Find(link, peer) : nullptr;
    if (!p || !p->Exited) return false;
    status = WIFEXITED(p->ExitStatus) ? WEXITSTATUS(p->ExitStatus) : 0;
    signal = WIFSIGNALED(p->ExitStatus) ? WTERMSIG(p->ExitStatus) : 0;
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
