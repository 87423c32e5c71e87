// MPI links (mpirun, srun): rank 0 is the master, the others its slaves for every block. A
// build without MPI has the table with operations that are never reached (no link is of this
// kind there).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#ifdef ZORBEX_MPI
#include <mpi.h>
#endif
#include <unistd.h>

#include "run/link_backend.h"
#include "support/fatal.h"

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

namespace mpi_link {
bool Send(Link& link, int to, int tag, const Message& message) {
    if (link.WaitLimit <= 0.0)
        return MPI_Send(message.Bytes.data(), int(message.Bytes.size()), MPI_BYTE, to, tag,
                        MPI_COMM_WORLD) == MPI_SUCCESS;
    // A large message waits for its receiver: a stopped one would hold the master for good.
    MPI_Request request;
    MPI_Isend(message.Bytes.data(), int(message.Bytes.size()), MPI_BYTE, to, tag, MPI_COMM_WORLD,
              &request);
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

// The message that has come (probed as `status`), whatever its tag.
void TakeProbed(const MPI_Status& status, Message& message) {
    int count = 0;
    MPI_Get_count(&status, MPI_BYTE, &count);
    message.Clear();
    message.Bytes.resize(size_t(count));
    MPI_Recv(message.Bytes.data(), count, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG,
             MPI_COMM_WORLD, MPI_STATUS_IGNORE);
}

// A message of the master that ends the block or the run comes instead of the one waited for:
// it is taken and said in EndedBy.
bool Receive(Link& link, int from, int tag, Message& message, const Deadline& deadline) {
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
    TakeProbed(status, message);
    if (status.MPI_TAG != tag) {
        link.EndedBy = status.MPI_TAG;
        return false;
    }
    return true;
}

// Asked for in short pauses: the master leaves the processor to the slaves of an
// oversubscribed host.
int ReceiveAny(Link&, const std::vector<int>& peers, int& tag, Message& message, int only) {
    for (int waited = 0; waited < 20000; ++waited) {
        int arrived = 0;
        MPI_Status status;
        MPI_Iprobe(only ? only : MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
        if (!arrived) {
            usleep(50);
            continue;
        }
        TakeProbed(status, message);
        if (std::find(peers.begin(), peers.end(), status.MPI_SOURCE) == peers.end()) return 0;
        tag = status.MPI_TAG;
        return status.MPI_SOURCE;
    }
    return 0;
}
} // namespace mpi_link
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

namespace mpi_link {
bool Send(Link&, int, int, const Message&) {
    return false;
}
bool Receive(Link&, int, int, Message&, const Deadline&) {
    return false;
}
int ReceiveAny(Link&, const std::vector<int>&, int&, Message&, int) {
    return 0;
}
} // namespace mpi_link
#endif

namespace mpi_link {
bool MessageWaiting(Link&, int) {
    return false;
}

bool PeerAlive(Link&, int) {
    return true; // MPI ends the job when a process dies
}
bool TakeLastError(Link&, int, Message&) {
    return false;
}
void Nothing(Link&, int) {} // a peer's block is ended by a message; MPI slaves print nowhere
} // namespace mpi_link

// In the order of LinkBackend's fields.
const LinkBackend kMpiBackend = {
    "rank %d",
    true,
    false,
    mpi_link::Send,
    mpi_link::Receive,
    mpi_link::ReceiveAny,
    mpi_link::MessageWaiting,
    mpi_link::PeerAlive,
    mpi_link::TakeLastError,
    mpi_link::Nothing,
    mpi_link::Nothing,
    mpi_link::Nothing,
};
