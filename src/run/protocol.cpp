#include "run/protocol.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <pvm3.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "damage/damage.h"
#include "stats/hist.h"
#include "structure/particle_fields.h"

namespace {
uint32_t BigEndian(uint32_t word) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return __builtin_bswap32(word);
#else
    return word;
#endif
}
} // namespace

// The portable encoding of a float is its 4-byte big-endian IEEE form; packed as bytes the
// message is the same as pvm_pkfloat makes it, without PVM's per-number conversion calls (which
// cost milliseconds per grid).
void PackFloats(const float* values, int count) {
    std::vector<uint32_t> wire(size_t(count > 0 ? count : 0));
    for (int i = 0; i < count; ++i) {
        uint32_t word;
        std::memcpy(&word, &values[i], sizeof(word));
        wire[i] = BigEndian(word);
    }
    pvm_pkbyte(reinterpret_cast<char*>(wire.data()), count * 4, 1);
}

void UnpackFloats(float* values, int count) {
    std::vector<uint32_t> wire(size_t(count > 0 ? count : 0));
    pvm_upkbyte(reinterpret_cast<char*>(wire.data()), count * 4, 1);
    for (int i = 0; i < count; ++i) {
        uint32_t word = BigEndian(wire[i]);
        std::memcpy(&values[i], &word, sizeof(word));
    }
}

namespace {
void CountReceived(unsigned long long& count, int buffer) {
    int bytes = 0, tag, sender;
    if (buffer > 0 && pvm_bufinfo(buffer, &bytes, &tag, &sender) == PvmOk) count += unsigned(bytes);
}
void CountSent(unsigned long long& count) {
    int bytes = 0, tag, sender;
    if (pvm_bufinfo(pvm_getsbuf(), &bytes, &tag, &sender) == PvmOk) count += unsigned(bytes);
}

// A peer is waited for in slices, so that its death is noticed (the master also relies on
// this to go on with the other slaves).
struct timeval kSlice = {1, 0};

void PackGrid(const VarHist3D& grid) {
    float range[7] = {grid.Lower, grid.Upper,  grid.nAncho, grid.HalfY,
                      grid.HalfZ, grid.WidthY, grid.WidthZ};
    for (float& v : range) pvm_pkfloat(&v, 1, 1);
    PackFloats(grid.Cells, kVarCells);
}

void UnpackGrid(VarHist3D& grid) {
    float* range[7] = {&grid.Lower, &grid.Upper,  &grid.nAncho, &grid.HalfY,
                       &grid.HalfZ, &grid.WidthY, &grid.WidthZ};
    for (float* v : range) pvm_upkfloat(v, 1, 1);
    UnpackFloats(grid.Cells, kVarCells);
}

// The fields of a particle that travel, in the list's order, each with PVM's packing of its
// kind (the same bytes as packing them one by one).
struct ParticlePacker {
    void Byte(const uint8_t& b) {
        char c = char(b);
        pvm_pkbyte(&c, 1, 1);
    }
    void Double(const double& d) { pvm_pkdouble(const_cast<double*>(&d), 1, 1); }
    void Int(const int& i) { pvm_pkint(const_cast<int*>(&i), 1, 1); }
    void Short(const int16_t& s) { pvm_pkshort(const_cast<int16_t*>(&s), 1, 1); }
    void Counter(const int& c) {
        unsigned long u = static_cast<unsigned long>(static_cast<unsigned int>(c));
        pvm_pkulong(&u, 1, 1);
    }
    void Kept(const double&) {}
};

struct ParticleUnpacker {
    void Byte(uint8_t& b) {
        char c = 0;
        pvm_upkbyte(&c, 1, 1);
        b = uint8_t(c);
    }
    void Double(double& d) { pvm_upkdouble(&d, 1, 1); }
    void Int(int& i) { pvm_upkint(&i, 1, 1); }
    void Short(int16_t& s) { pvm_upkshort(&s, 1, 1); }
    void Counter(int& c) {
        unsigned long u = 0;
        pvm_upkulong(&u, 1, 1);
        c = int(u);
    }
    void Kept(double& d) { d = 0.0; } // stays with the slave
};

} // namespace

void PackParticles(List<Particle>& particles) {
    int count = particles.NumberOfElements();
    pvm_pkint(&count, 1, 1);
    ParticlePacker packer;
    for (auto* n = count ? particles.First() : nullptr; n; n = particles.Next())
        VisitParticleFields(n->Data, packer);
}

void UnpackParticles(List<Particle>& particles) {
    particles.Clear();
    int count = 0;
    pvm_upkint(&count, 1, 1);
    ParticleUnpacker unpacker;
    for (int n = 0; n < count; ++n) {
        Particle p;
        VisitParticleFields(p, unpacker);
        particles.Add(p);
    }
}

namespace {
// PVM keeps its files in PVM_TMP when set, else /tmp.
std::string PvmTmpDir() {
    const char* env = std::getenv("PVM_TMP");
    return env && *env ? env : "/tmp";
}

std::string DaemonFileName() {
    return PvmTmpDir() + "/pvmd." + std::to_string(unsigned(getuid()));
}

bool ProcessGone(unsigned long pid) {
    return kill(pid_t(pid), 0) != 0 && errno == ESRCH;
}

// The process number of a name "pvmtmp<pid>.<n>"; 0 when the name is not of that form.
unsigned long PvmTmpPid(const char* name) {
    if (std::strncmp(name, "pvmtmp", 6) != 0) return 0;
    char* end = nullptr;
    const unsigned long pid = std::strtoul(name + 6, &end, 10);
    if (end == name + 6 || pid > 0x7fffffffUL || *end != '.' || end[1] == '\0' ||
        std::strspn(end + 1, "0123456789") != std::strlen(end + 1))
        return 0;
    return pid;
}

// The daemon's file holds the path of its socket, /tmp/pvmtmp<daemon pid>.0, written after
// the socket is made. A daemon that was killed leaves the file behind, and a new daemon then
// refuses to start ("already running") until someone removes it by hand. The file is stale
// when the socket it names is gone or the process the socket is named after no longer runs.
// An empty file (a daemon starting) or another kind of address is left alone.
void RemoveStaleDaemonFile() {
    const std::string file = DaemonFileName();
    struct stat info;
    if (lstat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != getuid())
        return;
    FILE* in = std::fopen(file.c_str(), "r");
    if (in == nullptr) return;
    char text[512] = {0};
    const size_t length = std::fread(text, 1, sizeof(text) - 1, in);
    std::fclose(in);
    std::string socket(text, length);
    while (!socket.empty() && (socket.back() == '\n' || socket.back() == ' ')) socket.pop_back();
    if (socket.empty() || socket[0] != '/') return;
    bool stale = lstat(socket.c_str(), &info) != 0 && errno == ENOENT;
    if (!stale) {
        const size_t slash = socket.rfind('/');
        const unsigned long pid = PvmTmpPid(socket.c_str() + slash + 1);
        stale = pid != 0 && ProcessGone(pid);
    }
    if (stale) unlink(file.c_str());
}
} // namespace

void RemoveStalePvmFiles() {
    RemoveStaleDaemonFile();
    // PVM names each task's authentication file and socket /tmp/pvmtmp<pid>.<n> and leaves
    // them behind when the task is killed, as every slave is at the end of a block. Once
    // process numbers wrap around, a new task whose number matches such a file cannot register
    // with its daemon (or waits for it forever). Files of this user whose process is gone, or
    // whose number is this process's own before it has made any PVM call, are stale.
    const std::string dir = PvmTmpDir();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) return;
    const pid_t self = getpid();
    while (const dirent* entry = readdir(d)) {
        const unsigned long pid = PvmTmpPid(entry->d_name);
        if (pid == 0) continue;
        const std::string path = dir + "/" + entry->d_name;
        struct stat info;
        if (lstat(path.c_str(), &info) != 0 || info.st_uid != getuid()) continue;
        if (pid == static_cast<unsigned long>(self) || ProcessGone(pid)) unlink(path.c_str());
    }
    closedir(d);
}

std::string PvmDaemonFile() {
    return DaemonFileName();
}

bool PvmDaemonRunning() {
    return access(DaemonFileName().c_str(), F_OK) == 0;
}

const char* PvmErrorText(int code) {
    switch (code) {
    case PvmBadParam:
        return "invalid argument";
    case PvmSysErr:
        return "the PVM daemon does not respond";
    case PvmNoHost:
        return "unknown host";
    case PvmNoFile:
        return "no such executable";
    case PvmNoMem:
        return "not enough memory";
    case PvmNoParent:
        return "no parent task";
    case PvmOutOfRes:
        return "out of resources";
    case PvmNoTask:
        return "no such task";
    case PvmDupHost:
        return "a PVM daemon is already running";
    case PvmCantStart:
        return "the PVM daemon cannot be started";
    default:
        return "PVM error";
    }
}

int WaitForMessage(int from, int tag) {
    for (;;) {
        int buffer = pvm_trecv(from, tag, &kSlice);
        if (buffer != 0) return buffer > 0 ? buffer : -1;
        if (from > 0 && pvm_pstat(from) != PvmOk) return -1; // the peer has gone
    }
}

namespace {
void PackText(const std::string& text) {
    int length = int(text.size());
    pvm_pkint(&length, 1, 1);
    if (length > 0) pvm_pkbyte(const_cast<char*>(text.data()), length, 1);
}
std::string UnpackText() {
    int length = 0;
    pvm_upkint(&length, 1, 1);
    std::string text(size_t(std::max(length, 0)), '\0');
    if (length > 0) pvm_upkbyte(&text[0], length, 1);
    return text;
}
} // namespace

void SendParameters(int tid, const std::string& name, const std::string& text) {
    pvm_initsend(PvmDataDefault);
    PackText(name);
    PackText(text);
    pvm_send(tid, kTagParameters);
}

void ReceiveParameters(std::string& name, std::string& text) {
    name = UnpackText();
    text = UnpackText();
}

void SendSlaveError(int parent, int code, const char* message) {
    pvm_initsend(PvmDataDefault);
    pvm_pkint(&code, 1, 1);
    PackText(message);
    pvm_send(parent, kTagSlaveError);
}

void ReceiveSlaveError(int& code, std::string& message) {
    pvm_upkint(&code, 1, 1);
    message = UnpackText();
}

void SendStart(int tid, int seed1, int seed2, int block) {
    pvm_initsend(PvmDataDefault);
    int seeds[2] = {seed1, seed2};
    pvm_pkint(seeds, 2, 1);
    pvm_pkint(&block, 1, 1);
    pvm_send(tid, kTagStart);
}

void ReceiveStart(int& seed1, int& seed2, int& block) {
    int seeds[2];
    pvm_upkint(seeds, 2, 1);
    pvm_upkint(&block, 1, 1);
    seed1 = seeds[0];
    seed2 = seeds[1];
}

bool SlaveExchange(Simulation& sim, int parent) {
    pvm_initsend(PvmDataDefault);
    PackParticles(sim.Ion.Finished);
    pvm_send(parent, kTagIonResult);
    pvm_initsend(PvmDataDefault);
    PackGrid(sim.Tally.DamageMap.Survival);
    pvm_send(parent, kTagIonDamage);
    pvm_initsend(PvmDataDefault);
    PackGrid(sim.Tally.DamageMap.Defects);
    pvm_send(parent, kTagIonDamage);
    // A slave's accumulated grid changes only by the master's replies.
    sim.Tally.DamageMap.Survival.Fill(1.0f);
    sim.Tally.DamageMap.Defects.Fill(0.0f);
    pvm_initsend(PvmDataDefault);
    for (double* v : {&sim.Tally.DamageMap.SeenMinY, &sim.Tally.DamageMap.SeenMaxY,
                      &sim.Tally.DamageMap.SeenMinZ, &sim.Tally.DamageMap.SeenMaxZ})
        pvm_pkdouble(v, 1, 1);
    pvm_send(parent, kTagLateralRange);

    if (WaitForMessage(parent, kTagHistogramState) < 0) return false;
    for (Hist& h : sim.Tally.Histograms) {
        pvm_upkint(&h.Levels, 1, 1);
        pvm_upkdouble(h.SplitDepths, kMaxSplitLevels, 1);
        pvm_upkdouble(&h.LargestDepth, 1, 1);
        pvm_upkdouble(&h.SmallestDepth, 1, 1);
    }
    if (WaitForMessage(parent, kTagDamageState) < 0) return false;
    UnpackGrid(sim.Tally.DamageMap.Accumulated);
    return true;
}

bool ReceiveIonResult(Simulation& sim, int sender) {
    CountReceived(sim.Output.BytesExchanged, pvm_getrbuf());
    UnpackParticles(sim.Ion.Finished);
    int buffer = WaitForMessage(sender, kTagIonDamage);
    if (buffer < 0) return false;
    CountReceived(sim.Output.BytesExchanged, buffer);
    UnpackGrid(sim.Tally.DamageMap.Survival);
    if ((buffer = WaitForMessage(sender, kTagIonDamage)) < 0) return false;
    CountReceived(sim.Output.BytesExchanged, buffer);
    UnpackGrid(sim.Tally.DamageMap.Defects);
    if ((buffer = WaitForMessage(sender, kTagLateralRange)) < 0) return false;
    CountReceived(sim.Output.BytesExchanged, buffer);
    double seen[4];
    for (double& v : seen) pvm_upkdouble(&v, 1, 1);
    sim.Tally.DamageMap.SeenMinY = std::min(sim.Tally.DamageMap.SeenMinY, seen[0]);
    sim.Tally.DamageMap.SeenMaxY = std::max(sim.Tally.DamageMap.SeenMaxY, seen[1]);
    sim.Tally.DamageMap.SeenMinZ = std::min(sim.Tally.DamageMap.SeenMinZ, seen[2]);
    sim.Tally.DamageMap.SeenMaxZ = std::max(sim.Tally.DamageMap.SeenMaxZ, seen[3]);
    return true;
}

void SendHistogramAndDamageState(Simulation& sim, int tid) {
    pvm_initsend(PvmDataDefault);
    for (Hist& h : sim.Tally.Histograms) {
        pvm_pkint(&h.Levels, 1, 1);
        pvm_pkdouble(h.SplitDepths, kMaxSplitLevels, 1);
        pvm_pkdouble(&h.LargestDepth, 1, 1);
        pvm_pkdouble(&h.SmallestDepth, 1, 1);
    }
    CountSent(sim.Output.BytesExchanged);
    pvm_send(tid, kTagHistogramState);
    pvm_initsend(PvmDataDefault);
    PackGrid(sim.Tally.DamageMap.Accumulated);
    CountSent(sim.Output.BytesExchanged);
    pvm_send(tid, kTagDamageState);
}
