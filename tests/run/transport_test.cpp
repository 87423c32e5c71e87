// The local link's view of a worker's end: what it sent before it ended is read before it
// counts as gone (its error is often the last thing it sends), and an end without a word keeps
// its exit status.
#include "run/transport.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "run/message.h"

namespace {
// A worker that sends `messages` error frames and ends with `status`; the master's link to it.
struct EndedWorker {
    Link link;
    explicit EndedWorker(int messages, int status) {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) std::abort();
        const pid_t child = fork();
        if (child == 0) {
            close(pair[0]);
            Link master;
            master.Kind = LinkKind::Local;
            LocalPeer peer;
            peer.Socket = pair[1];
            master.Peers.push_back(peer);
            Message error;
            error.PutInt(301);
            for (int i = 0; i < messages; ++i) Send(master, 0, kTagSlaveError, error);
            _exit(status);
        }
        close(pair[1]);
        link.Kind = LinkKind::Local;
        LocalPeer worker;
        worker.Id = 1;
        worker.Socket = pair[0];
        worker.Process = child;
        link.Peers.push_back(worker);
        // Ended, not yet reaped: as the master finds it between two looks.
        siginfo_t info;
        waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT);
    }
};
} // namespace

TEST(LocalLink, AnEndedWorkersLastMessageIsReadBeforeItCountsAsGone) {
    EndedWorker worker(1, 45);
    EXPECT_TRUE(PeerAlive(worker.link, 1)); // its message waits
    int tag = 0;
    Message message;
    EXPECT_EQ(1, ReceiveAny(worker.link, {1}, tag, message));
    EXPECT_EQ(kTagSlaveError, tag);
    EXPECT_EQ(0, ReceiveAny(worker.link, {1}, tag, message)); // the end of its socket
    EXPECT_FALSE(PeerAlive(worker.link, 1));
    int status = 0, signal = 0;
    ASSERT_TRUE(PeerEndedOfItself(worker.link, 1, status, signal));
    EXPECT_EQ(45, status);
    EXPECT_EQ(0, signal);
}

TEST(LocalLink, AWorkerThatEndsWithoutAWordIsGoneWithItsStatus) {
    EndedWorker worker(0, 0);
    int tag = 0;
    Message message;
    PeerAlive(worker.link, 1); // reaps it; its socket is at its end
    EXPECT_EQ(0, ReceiveAny(worker.link, {1}, tag, message));
    EXPECT_FALSE(PeerAlive(worker.link, 1));
    int status = -1, signal = -1;
    ASSERT_TRUE(PeerEndedOfItself(worker.link, 1, status, signal));
    EXPECT_EQ(0, status);
}
