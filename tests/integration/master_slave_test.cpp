// Real runs: a master started as a user would start it, its slaves spawned through a PVM daemon
// that the master starts itself, on small parameter files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "json_lite.h"
#include "test_util.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {
// Ions simulate about ten times slower under the sanitizers: a run meant to outlast an event
// needs fewer of them there.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kSlowdown = 5;
#else
constexpr int kSlowdown = 1;
#endif

// A master process with its standard output and error read through pipes.
class Master {
public:
    Master(const std::vector<std::string>& args, const std::string& input = "") {
        int out[2], in[2];
        if (pipe(out) != 0 || pipe(in) != 0) std::abort();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDERR_FILENO);
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        // The program, or an MPI launcher given as the first argument.
        std::vector<char*> argv;
        std::string program = ZORBEX_EXECUTABLE;
        std::vector<std::string> copies = args;
        if (!copies.empty() && copies[0] == "mpirun") {
            program = "mpirun";
            copies.erase(copies.begin());
        }
        argv.push_back(program.data());
        for (std::string& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            std::abort();
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(in[0]);
        if (!input.empty() && write(in[1], input.data(), input.size()) < 0) std::abort();
        close(in[1]);
        fd_ = out[0];
    }
    // Reads until `pattern` appears in the output (or the process ends / 300 s pass).
    bool WaitFor(const std::string& pattern) {
        auto start = std::chrono::steady_clock::now();
        while (output_.find(pattern) == std::string::npos) {
            if (!ReadSome(1000)) return false;
            if (std::chrono::steady_clock::now() - start > std::chrono::seconds(300)) return false;
        }
        return true;
    }
    // Reads to the end and returns the exit status (-1 unless it exited). The parameter files
    // of these tests are well-formed: no warning.
    int Finish() {
        while (ReadSome(1000)) {
        }
        EXPECT_EQ(std::string::npos, output_.find("# Warning")) << output_;
        // Into a pipe: not one colour or screen-control code.
        EXPECT_EQ(std::string::npos, output_.find('\x1b')) << output_;
        int status;
        waitpid(pid_, &status, 0);
        close(fd_);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    void Signal(int signal) { kill(pid_, signal); }
    pid_t pid() const { return pid_; }
    const std::string& output() const { return output_; }

private:
    bool ReadSome(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, timeoutMs) <= 0) return true; // nothing yet
        char buffer[4096];
        ssize_t n = read(fd_, buffer, sizeof(buffer));
        if (n <= 0) return false;
        output_.append(buffer, size_t(n));
        return true;
    }
    pid_t pid_ = 0;
    int fd_ = -1;
    std::string output_;
};

// Lines of the ion table: the ion's number, its depth, weight and path.
int CountIonLines(const std::string& output) {
    static const std::regex line("(^|\n) {0,6}[0-9]+ +-?[0-9]+\\.[0-9]{4} +[0-9.]+ +[0-9.]+ ");
    return int(std::distance(std::sregex_iterator(output.begin(), output.end(), line),
                             std::sregex_iterator()));
}

// The start of ion line n of the table (its number right-aligned in 7 characters).
std::string IonLine(int n) {
    std::string number = std::to_string(n);
    return "\n" + std::string(7 - number.size(), ' ') + number + " ";
}

// Every result file of an output folder but the reports and the plots, which hold the run's
// time and date, and the lock of the run that wrote them, by name.
std::map<std::string, std::string> ResultFiles(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "Summary.json" && entry.path().filename() != "Report.txt" &&
            entry.path().extension() != ".ps" && entry.path().extension() != ".png" &&
            entry.path().filename() != ".lock")
            files[entry.path().filename().string()] = zbxtest::ReadFile(entry.path().string());
    return files;
}

// A fresh folder for one run, made current, with its "load" (slaves on this host) and its
// parameter file.
void EnterRunFolder(const std::string& folder, int slaves, const std::string& name,
                    const std::string& content) {
    fs::create_directory(folder);
    fs::current_path(folder);
    zbxtest::WriteFile("load", ". " + std::to_string(slaves) + "\n");
    zbxtest::WriteFile(name, content);
}

// The same result files, bit for bit.
void ExpectSameFiles(const std::map<std::string, std::string>& expected,
                     std::map<std::string, std::string>& actual, const std::string& what) {
    EXPECT_EQ(expected.size(), actual.size()) << what;
    for (const auto& [name, content] : expected)
        EXPECT_TRUE(content == actual[name]) << name << " " << what;
}

// Every process a test starts carries this variable with the test's own process number (its
// masters inherit it, and their PVM slaves get it through PVM_EXPORT), so that the tests find,
// and end, only the processes they started: never a user's run of the same executable.
constexpr char kOwnerVariable[] = "ZORBEX_TEST_OWNER";

// The environment of process `pid`, "NAME=value" entries (empty when it cannot be read).
std::vector<std::string> Environment(pid_t pid) {
    std::istringstream entries(zbxtest::ReadFile("/proc/" + std::to_string(pid) + "/environ"));
    std::vector<std::string> all;
    for (std::string e; std::getline(entries, e, '\0');) all.push_back(e);
    return all;
}

// Processes of this build's executable that this test started and that are still alive (slaves
// left behind).
std::vector<pid_t> Survivors() {
    const std::string owner = std::string(kOwnerVariable) + "=" + std::to_string(getpid());
    std::vector<pid_t> pids;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::error_code ignored;
        fs::path exe = fs::read_symlink(entry.path() / "exe", ignored);
        if (ignored || exe != fs::path(ZORBEX_EXECUTABLE)) continue;
        const pid_t pid = std::atoi(entry.path().filename().c_str());
        const std::vector<std::string> environment = Environment(pid);
        if (std::find(environment.begin(), environment.end(), owner) != environment.end())
            pids.push_back(pid);
    }
    return pids;
}

// The MPI rank of a process (from its environment; -1 when it has none).
int MpiRank(pid_t pid) {
    const std::string key = "OMPI_COMM_WORLD_RANK=";
    for (const std::string& entry : Environment(pid))
        if (entry.compare(0, key.size(), key) == 0) return std::atoi(entry.c_str() + key.size());
    return -1;
}

class MasterSlaveTest : public ::testing::Test {
protected:
    zbxtest::TempDir dir;
    void SetUp() override {
        zbxtest::UseTestTableCache();
        setenv("PVM_ALLOW_ROOT", "yes", 1);
        setenv(kOwnerVariable, std::to_string(getpid()).c_str(), 1);
        setenv("PVM_EXPORT", kOwnerVariable, 1);
    }
    void TearDown() override {
        // Nothing of this build may outlive a run, nor the daemon a run started.
        for (int wait = 0; wait < 50 && !Survivors().empty(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_TRUE(Survivors().empty());
        for (pid_t pid : Survivors()) kill(pid, SIGKILL);
        for (int wait = 0; wait < 50 && fs::exists(DaemonFile()); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(fs::exists(DaemonFile())) << "a PVM daemon is left running";
    }
    static std::string DaemonFile() {
        const char* tmp = std::getenv("PVM_TMP");
        return std::string(tmp && *tmp ? tmp : "/tmp") + "/pvmd." + std::to_string(getuid());
    }
    // The pid of the running daemon, from the socket its file names (/tmp/pvmtmp<pid>.0).
    static pid_t DaemonPid() {
        const std::string socket = zbxtest::ReadFile(DaemonFile());
        const size_t at = socket.rfind("pvmtmp");
        return at == std::string::npos ? 0 : pid_t(std::atoi(socket.c_str() + at + 6));
    }
    static std::string Silicon(const std::string& blocks) {
        return "Atom B 5 11.0 519.0 Atom Si 14 28.086 519.0 Projectiles 1 0 ENERGY 5000 "
               "Tha 7 Phi 30 LatticeParameter 5.431 5.431 5.431 "
               "XTal 2 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15 " +
               blocks;
    }
};

// The tests that every transport passes: PVM (the slaves of the file "load"), local workers
// (zorbex -j N) and MPI (mpirun -np N+1 zorbex), N read from the same "load" file that the PVM
// run would use.
enum Transport { kPvm, kLocal, kMpi };

class BothTransportsTest : public MasterSlaveTest, public ::testing::WithParamInterface<Transport> {
protected:
    void SetUp() override {
        MasterSlaveTest::SetUp();
#ifndef ZORBEX_TEST_MPI
        if (GetParam() == kMpi) GTEST_SKIP() << "built without MPI";
#endif
        setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 1);
        setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 1);
        // No leak check under MPI (see zbxtest::MpiRun); the processes of this test only.
        if (Mpi()) {
            const char* asan = std::getenv("ASAN_OPTIONS");
            savedAsan = asan ? asan : "";
            setenv("ASAN_OPTIONS", (savedAsan + ":detect_leaks=0").c_str(), 1);
        }
    }
    void TearDown() override {
        if (Mpi()) setenv("ASAN_OPTIONS", savedAsan.c_str(), 1);
        MasterSlaveTest::TearDown();
    }
    std::string savedAsan;
    bool Local() const {
        return GetParam() == kLocal;
    }
    bool Mpi() const {
        return GetParam() == kMpi;
    }
    // The command: for local workers "-j N" first, for MPI mpirun with N + 1 processes.
    std::vector<std::string> Args(std::vector<std::string> args) const {
        if (GetParam() == kPvm) return args;
        std::istringstream load(zbxtest::ReadFile("load"));
        std::string host, count;
        load >> host >> count;
        if (Local()) {
            args.insert(args.begin(), {"-j", count});
        } else {
            args.insert(args.begin(), {"mpirun", "--oversubscribe", "-np",
                                       std::to_string(std::stoi(count) + 1), ZORBEX_EXECUTABLE});
        }
        return args;
    }
};
} // namespace

TEST_P(BothTransportsTest, OneAndTwoSlavesAccountExactlyTheBlocksIons) {
    for (int slaves : {1, 2}) {
        zbxtest::WriteFile("load", ". " + std::to_string(slaves) + "\n");
        zbxtest::WriteFile("run.in",
                           Silicon("NumberOfImplants 25 NextSimulation NumberOfImplants 15"));
        fs::remove_all("Drun.in");
        Master master(Args({"run.in"}));
        ASSERT_EQ(0, master.Finish()) << master.output();
        const std::string& out = master.output();
        EXPECT_EQ(40, CountIonLines(out)) << out;
        EXPECT_NE(std::string::npos,
                  out.find("# Total slaves started : " + std::to_string(slaves)));
        for (const char* file :
             {"Drun.in/Parameters.out", "Drun.in/.Histo1D.01_01", "Drun.in/.Histo1D.02_01",
              "Drun.in/Ion.01.histo3D.bin", "Drun.in/Target.damage3D.bin", "Drun.in/Histo1D.01_01",
              "Drun.in/Histo1D.02_01"})
            EXPECT_TRUE(fs::exists(file)) << file;
        std::string header = zbxtest::ReadFile("Drun.in/.Histo1D.02_01");
        EXPECT_EQ(0u, header.find("# 15 ")); // the block's ions
        zbxtest::JsonLite summary;
        ASSERT_TRUE(summary.Parse(zbxtest::ReadFile("Drun.in/Summary.json")));
        EXPECT_EQ("true", summary.values["complete"]);
        // The model used: B in silicon takes its calibrated electronic scale, Si none.
        EXPECT_EQ("on", summary.values["calibration"]);
        EXPECT_EQ("B", summary.values["electronic_scale.0.species"]);
        EXPECT_EQ("calibrated", summary.values["electronic_scale.0.source"]);
        EXPECT_EQ("1", summary.values["electronic_scale.0.layer"]);
        EXPECT_EQ(0u, summary.values.count("electronic_scale.1.species"));
        EXPECT_EQ("Compounds", summary.values["random_medium"]); // a crystal: no such layer
        EXPECT_EQ(0u, summary.values.count("random_medium_layers.0"));
    }
    std::string times = zbxtest::ReadFile("Total_time");
    EXPECT_TRUE(std::regex_search(
        times, std::regex(" Elapsed time : [0-9]+ sec\\.\t\trun\\.in\n Elapsed")));
}

TEST_P(BothTransportsTest, DoseZonesAreJoined) {
    zbxtest::WriteFile("load", ". 1\n"); // one slave: the same ions at every run
    // Enough ions that the zones' profiles hold their doses but for a few back-scattered ions
    // (with 12 a zone could lose a quarter of them: 3 ions).
    zbxtest::WriteFile("split.in", Silicon("NumberOfImplants 60 Dose 1.11e15 DoseSplitting On"));
    Master master(Args({"split.in"}));
    ASSERT_EQ(0, master.Finish()) << master.output();
    EXPECT_EQ(180, CountIonLines(master.output()));
    for (int zone = 1; zone <= 3; ++zone)
        EXPECT_TRUE(fs::exists("Dsplit.in/.Histo1D.0" + std::to_string(zone) + "_01"));
    ASSERT_TRUE(fs::exists("Dsplit.in/Histo1D.01_01"));
    EXPECT_FALSE(fs::exists("Dsplit.in/Histo1D.02_01")); // one group only
    // The joined profile holds the three zones' doses: its integral is their sum.
    auto integral = [](const std::string& path, bool joined) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        std::vector<std::pair<double, double>> rows;
        double depth, conc, low, high;
        while (std::getline(in, line) && line[0] != '#') {
            std::istringstream words(line);
            words >> depth >> conc;
            if (!joined) words >> low >> high;
            rows.push_back({depth, conc});
        }
        double width = rows.size() > 1 ? rows[1].first - rows[0].first : 0, sum = 0;
        for (auto& r : rows) sum += r.second * width * 1e-7; // nm → cm
        return sum;
    };
    double zones = 0;
    for (int zone = 1; zone <= 3; ++zone)
        zones += integral("Dsplit.in/.Histo1D.0" + std::to_string(zone) + "_01", false);
    EXPECT_NEAR(zones, integral("Dsplit.in/Histo1D.01_01", true), 0.02 * zones);
    EXPECT_NEAR(1.11e15, zones, 0.3 * 1.11e15); // all but the few back-scattered ions
}

TEST_P(BothTransportsTest, InterruptDuringTheSecondOfThreeBlocks) {
    zbxtest::WriteFile("load", ". 1\n");
    zbxtest::WriteFile("int.in",
                       Silicon("NumberOfImplants 5 NextSimulation NumberOfImplants 100000 "
                               "NextSimulation NumberOfImplants 5"));
    Master master(Args({"int.in"}));
    ASSERT_TRUE(master.WaitFor(IonLine(8))) << master.output(); // block 2 runs
    master.Signal(SIGINT);
    if (Mpi()) {
        // mpirun ends the whole job: never a success, block 2 not written, the run not
        // recorded as done (and, TearDown, no process left).
        EXPECT_NE(0, master.Finish()) << master.output();
        EXPECT_TRUE(fs::exists("Dint.in/.Histo1D.01_01"));
        EXPECT_FALSE(fs::exists("Dint.in/.Histo1D.02_01"));
        zbxtest::JsonLite summary; // block 1's, and says the run is not whole
        ASSERT_TRUE(summary.Parse(zbxtest::ReadFile("Dint.in/Summary.json")));
        EXPECT_EQ("3", summary.values["blocks_to_run"]);
        EXPECT_EQ("false", summary.values["complete"]);
        EXPECT_EQ("1", summary.values["blocks.0.block"]);
        EXPECT_FALSE(fs::exists("Total_time"));
        return;
    }
    // The files of block 2 hold the ions accounted; the run is not whole: exit 130.
    EXPECT_EQ(130, master.Finish()) << master.output();
    EXPECT_NE(std::string::npos, master.output().find("Exiting PVM processes: be patient"));
    std::smatch said;
    ASSERT_TRUE(std::regex_search(master.output(), said,
                                  std::regex("# Interrupted: block 2 after ([0-9]+) of 100000 "
                                             "ions, block 3 not run\n")))
        << master.output();
    const std::string ions = said[1];
    EXPECT_TRUE(fs::exists("Dint.in/.Histo1D.02_01"));  // block 2 still written
    EXPECT_FALSE(fs::exists("Dint.in/.Histo1D.03_01")); // block 3 never ran
    EXPECT_EQ(0u, zbxtest::ReadFile("Dint.in/.Histo1D.02_01").find("# " + ions + " "));
    zbxtest::JsonLite summary;
    ASSERT_TRUE(summary.Parse(zbxtest::ReadFile("Dint.in/Summary.json")));
    EXPECT_EQ("false", summary.values["complete"]);
    EXPECT_EQ("true", summary.values["blocks.1.interrupted"]);
    EXPECT_NE(std::string::npos,
              zbxtest::ReadFile("Total_time")
                  .find("int.in (interrupted: block 2 after " + ions + " of 100000 ions"));
}

TEST_P(BothTransportsTest, ADeadSlaveIsNoticed) {
    if (Mpi()) {
        // MPI ends the whole job when a process dies, with the launcher's line naming it: never
        // a hang nor a success, the block's files not written.
        zbxtest::WriteFile("dead.in", Silicon("NumberOfImplants 100000"));
        for (int slaves : {1, 2}) {
            zbxtest::WriteFile("load", ". " + std::to_string(slaves) + "\n");
            Master master(Args({"dead.in"}));
            ASSERT_TRUE(master.WaitFor(IonLine(10))) << master.output();
            int killed = 0;
            for (pid_t pid : Survivors())
                if (MpiRank(pid) == slaves) killed += kill(pid, SIGKILL) == 0;
            ASSERT_EQ(1, killed);
            EXPECT_NE(0, master.Finish()) << master.output();
            EXPECT_NE(std::string::npos, master.output().find("rank " + std::to_string(slaves)))
                << master.output();
            EXPECT_FALSE(fs::exists("Ddead.in/.Histo1D.01_01")) << slaves;
            // The run's record from its start says it is not whole, and holds no block.
            zbxtest::JsonLite summary;
            ASSERT_TRUE(summary.Parse(zbxtest::ReadFile("Ddead.in/Summary.json"))) << slaves;
            EXPECT_EQ("false", summary.values["complete"]);
            EXPECT_EQ(0u, summary.values.count("blocks.0.block"));
        }
        return;
    }
    // Two slaves, one killed: the block goes on with the other (served in turn, or with
    // numbered ions: the lost number is replaced). The default is arrival order for PVM,
    // numbered ions for local workers.
    zbxtest::WriteFile("load", ". 2\n");
    zbxtest::WriteFile("dead.in", Silicon("NumberOfImplants 300"));
    for (std::string service : {"", "--ordered", "--independent"}) {
        Master master(Args(service.empty() ? std::vector<std::string>{"dead.in"}
                                           : std::vector<std::string>{service, "dead.in"}));
        ASSERT_TRUE(master.WaitFor(IonLine(10))) << master.output();
        std::vector<pid_t> slaves;
        for (pid_t pid : Survivors())
            if (pid != master.pid()) slaves.push_back(pid);
        ASSERT_EQ(2u, slaves.size());
        kill(slaves[0], SIGKILL);
        EXPECT_EQ(0, master.Finish()) << master.output();
        EXPECT_EQ(300, CountIonLines(master.output())) << service;
        // Said, and recorded (a PVM slave killed so went unnoticed while the other kept the
        // master busy).
        EXPECT_TRUE(std::regex_search(master.output(), std::regex("# Slave [^ ]+ has ended")))
            << service << master.output();
        EXPECT_NE(std::string::npos, master.output().find("1 slave lost during the block"))
            << service;
        zbxtest::JsonLite summary;
        ASSERT_TRUE(summary.Parse(zbxtest::ReadFile("Ddead.in/Summary.json")));
        EXPECT_EQ("1", summary.values["slaves_lost"]) << service;
    }

    // The only slave killed: a clear message and the end, never a hang.
    zbxtest::WriteFile("load", ". 1\n");
    for (std::string service : {"", "--ordered", "--independent"}) {
        Master alone(Args(service.empty() ? std::vector<std::string>{"dead.in"}
                                          : std::vector<std::string>{service, "dead.in"}));
        ASSERT_TRUE(alone.WaitFor(IonLine(5))) << alone.output();
        for (pid_t pid : Survivors())
            if (pid != alone.pid()) kill(pid, SIGKILL);
        EXPECT_EQ(255, alone.Finish()) << service;
        EXPECT_NE(std::string::npos, alone.output().find("# Error: no slave of block 1 is left"))
            << service;
    }
}

TEST_F(MasterSlaveTest, LoadFileEntries) {
    zbxtest::WriteFile("l.in", Silicon("NumberOfImplants 3"));
    zbxtest::WriteFile("load", ". 0\n");
    Master none({"l.in"});
    EXPECT_EQ(255, none.Finish());
    EXPECT_NE(std::string::npos,
              none.output().find("# Error: no slave can be started: \"load\" names no host"));

    zbxtest::WriteFile("load", std::string(300, 'h') + " 1\n. -2\n. x\n. 1\n");
    Master odd({"l.in"});
    EXPECT_EQ(255, odd.Finish()) << odd.output(); // nothing valid before the bad count
    EXPECT_NE(std::string::npos, odd.output().find("a host name of 300 characters"));
    EXPECT_NE(std::string::npos, odd.output().find("host .: -2 processes; the entry is skipped"));
    EXPECT_NE(std::string::npos, odd.output().find("\"x\" is not a whole number"));

    fs::remove("load");
    Master missing({"l.in"});
    EXPECT_EQ(300 & 0xFF, missing.Finish());
    EXPECT_NE(std::string::npos,
              missing.output().find("# ERROR, I can not open the file \"load\" (it lists the "
                                    "PVM hosts of a run; zorbex -j N FILE runs N slave processes "
                                    "on this host without PVM)"));
}

TEST_F(MasterSlaveTest, ViewerShowsStoredProfilesWithoutADisplay) {
    zbxtest::WriteFile("load", ". 1\n");
    zbxtest::WriteFile("v.in", Silicon("NumberOfImplants 10"));
    Master run({"v.in"});
    ASSERT_EQ(0, run.Finish());
    EXPECT_EQ(std::string::npos, run.output().find("not cached")) << "every table is cached";
    unsetenv("DISPLAY");
    Master viewer({"v.in", "1"}, "\n");
    EXPECT_EQ(0, viewer.Finish()) << viewer.output();
    EXPECT_NE(std::string::npos, viewer.output().find("Implant 1. Press enter"));
    EXPECT_EQ(0u, zbxtest::ReadFile("Dv.in/Histo1D.01.ps").find("%!PS"));
    EXPECT_EQ(std::string("\x89PNG", 4), zbxtest::ReadFile("Dv.in/Histo1D.01.png").substr(0, 4));
    // A second argument that is not a non-zero number: a master.
    Master word({"v.in", "0"});
    EXPECT_EQ(0, word.Finish());
    EXPECT_EQ(10, CountIonLines(word.output()));
}

TEST_P(BothTransportsTest, ASlavesErrorReachesTheMasterWithItsCode) {
    // The slaves compute their tables onto a file system too small for them: a slave's write
    // fails, and its line and code reach the master, every time. (The master dropped a worker
    // that had ended before reading what it sent: exit 0 with another fingerprint, or 255 "no
    // slave is left", instead of the worker's 301.)
    zbxtest::WriteFile("load", ". 2\n");
    zbxtest::WriteFile("e.in", Silicon("NumberOfImplants 5"));
    fs::create_directory("small");
    if (mount("tmpfs", "small", "tmpfs", 0, "size=1m") != 0)
        GTEST_SKIP() << "no small file system can be mounted here (not root)";
    setenv("TABLES3DDIR", (fs::current_path() / "small/").c_str(), 1);
    for (int attempt = 0; attempt < (Mpi() ? 2 : 5); ++attempt) {
        for (const auto& entry : fs::directory_iterator("small")) fs::remove(entry.path());
        Master master(Args({"e.in"}));
        EXPECT_EQ(301 & 0xFF, master.Finish()) << master.output();
        EXPECT_TRUE(std::regex_search(
            master.output(),
            std::regex("# Slave (t[0-9a-f]+|[0-9]+|rank [0-9]+) stopped with exit code 301:\n"
                       "# Error[,:] [^\n]*small/[^\n]* \\(No space left on device\\)\n")))
            << master.output();
        EXPECT_NE(std::string::npos,
                  master.output().find("# Error: the run stops in block 1 (0 of 5 ions"));
    }
    umount("small");

    // A table folder that cannot be written at all is found before the slaves start, with
    // the tables they were to compute said first.
    setenv("TABLES3DDIR", "/nonexistent/tables/", 1);
    Master unwritable(Args({"e.in"}));
    EXPECT_EQ(301 & 0xFF, unwritable.Finish());
    EXPECT_TRUE(std::regex_search(
        unwritable.output(),
        std::regex("# Error: the table /nonexistent/tables/[^ ]+ is not cached yet and its "
                   "folder cannot be written \\(No such file or directory\\)")))
        << unwritable.output();
    EXPECT_EQ(std::string::npos, unwritable.output().find("Total slaves started"));
}

// A slave that is stopped (or hung) while it owes a result is ended once it has been silent
// for the stall limit, and the run goes on without it (MPI: ends, as for a dead process):
// never a hang, nothing left running.
TEST_P(BothTransportsTest, AStoppedSlaveIsEndedAfterTheStallLimit) {
    zbxtest::WriteFile("load", ". 2\n");
    // Enough ions to outlast the limit after the stop.
    const int ions = 3000 / kSlowdown;
    zbxtest::WriteFile("s.in", Silicon("NumberOfImplants " + std::to_string(ions)));
    Master master(Args({"--stall-limit", "1", "s.in"}));
    ASSERT_TRUE(master.WaitFor(IonLine(10))) << master.output();
    std::vector<pid_t> slaves;
    for (pid_t pid : Survivors())
        if (pid != master.pid() && (!Mpi() || MpiRank(pid) > 0)) slaves.push_back(pid);
    ASSERT_EQ(2u, slaves.size());
    kill(slaves[0], SIGSTOP);
    if (Mpi()) {
        EXPECT_NE(0, master.Finish()) << master.output();
        // Silent, or taking no message, or stopped in the middle of an ion's: the job ends.
        EXPECT_TRUE(std::regex_search(master.output(),
                                      std::regex("# Error: slave rank [0-9]+ .* 1 s: it is "
                                                 "stopped or hung")))
            << master.output();
        kill(slaves[0], SIGKILL); // should mpirun have left it
        return;
    }
    EXPECT_EQ(0, master.Finish()) << master.output();
    // Stopped between ions, or in the middle of sending one's messages (that ion is then not
    // accounted): the stop lands where it lands.
    EXPECT_TRUE(std::regex_search(master.output(),
                                  std::regex("# Slave [^ ]+ has sent nothing (more of an ion's "
                                             "messages )?for 1 s: it is stopped or hung, and is "
                                             "ended")))
        << master.output();
    EXPECT_EQ(ions, CountIonLines(master.output()));
    zbxtest::JsonLite summary;
    ASSERT_TRUE(summary.Parse(zbxtest::ReadFile("Ds.in/Summary.json")));
    EXPECT_EQ("true", summary.values["complete"]);
    EXPECT_EQ("1", summary.values["slaves_lost"]);
    EXPECT_EQ("1", summary.values["blocks.0.slaves_lost"]);
    // TearDown: the stopped slave is gone.
}

TEST_P(BothTransportsTest, ADamagedTableASlaveComputesAgainIsSaidOnce) {
    // The tables of the run, the local stopping table with one bit flipped in its data: both
    // slaves find it damaged and compute it again; the master says so once (their other lines
    // are kept for their errors). MPI slaves print nowhere: the run only ends well there.
    zbxtest::WriteFile("load", ". 2\n");
    zbxtest::WriteFile("d.in", Silicon("NumberOfImplants 4"));
    fs::create_directory("tables");
    const std::string cache = std::string(ZORBEX_TEST_CACHE) + "tables/";
    for (const char* name :
         {"Zel0514.lit", "Zel0514.dat", "Zel1414.lit", "Zel1414.dat", "InelLocal_05_14.dat",
          "InelLocal_14_14.dat", "InelNonLocal05_02_00_1.85.dat", "InelNonLocal14_02_00_1.85.dat"})
        if (fs::exists(cache + name)) fs::copy_file(cache + name, fs::path("tables") / name);
    std::string table = zbxtest::ReadFile("tables/InelLocal_05_14.dat");
    ASSERT_GT(table.size(), 200u);
    table[100] ^= 1;
    zbxtest::WriteFile("tables/InelLocal_05_14.dat", table);
    setenv("TABLES3DDIR", (fs::current_path() / "tables/").c_str(), 1);
    Master master(Args({"d.in"}));
    ASSERT_EQ(0, master.Finish()) << master.output();
    const std::string& out = master.output();
    const std::string line = "InelLocal_05_14.dat: damaged (its checksum fails); not used";
    if (!Mpi()) {
        EXPECT_TRUE(std::regex_search(out, std::regex("#   \\[t?[0-9a-f]+\\] # [^\n]*tables/"
                                                      "InelLocal_05_14\\.dat: damaged \\(its "
                                                      "checksum fails\\); not used\n")))
            << out;
        EXPECT_EQ(out.find(line), out.rfind(line)) << "said once: " << out;
    }
    EXPECT_EQ(std::string::npos, out.find("not cached yet")) << out; // present, stamp intact
}

TEST_P(BothTransportsTest, SlavesReadTheFileAsTheMasterReadIt) {
    // Editing the parameter file during a run changes nothing: with one slave (the same ions
    // at every run) the second block and the echo come out the same.
    zbxtest::WriteFile("load", ". 1\n");
    const std::string file = Silicon("NumberOfImplants 150 NextSimulation NumberOfImplants 20");
    std::string profile, echo;
    for (bool edit : {false, true}) {
        zbxtest::WriteFile("p.in", file);
        fs::remove_all("Dp.in");
        Master master(Args({"p.in"}));
        if (edit) {
            ASSERT_TRUE(master.WaitFor(IonLine(10))) << master.output();
            zbxtest::WriteFile("p.in", Silicon("ENERGY 1000 NumberOfImplants 1"));
        }
        ASSERT_EQ(0, master.Finish()) << master.output();
        if (!edit) {
            profile = zbxtest::ReadFile("Dp.in/.Histo1D.02_01");
            echo = zbxtest::ReadFile("Dp.in/Parameters.out");
        } else {
            EXPECT_EQ(profile, zbxtest::ReadFile("Dp.in/.Histo1D.02_01"));
            EXPECT_EQ(echo, zbxtest::ReadFile("Dp.in/Parameters.out"));
        }
    }
}

TEST_P(BothTransportsTest, TwoRunsAtOnceBothComplete) {
    // The first run starts the daemon, the second uses it; the first ends while the second
    // runs: the daemon stays until the second ends, which halts it.
    for (const char* folder : {"a", "b"}) {
        fs::create_directory(folder);
        zbxtest::WriteFile(std::string(folder) + "/load", ". 1\n");
    }
    // Long enough for the second to join before the first ends, and to outlast it.
    zbxtest::WriteFile("a/r.in", Silicon("NumberOfImplants 300"));
    zbxtest::WriteFile("b/r.in", Silicon("NumberOfImplants 1500"));
    fs::current_path("a");
    Master first(Args({"r.in"}));
    ASSERT_TRUE(first.WaitFor(IonLine(2))) << first.output();
    fs::current_path("../b");
    Master second(Args({"r.in"}));
    // The second has joined the daemon before the first ends (else the first could halt it).
    ASSERT_TRUE(second.WaitFor(IonLine(1))) << second.output();
    EXPECT_EQ(0, first.Finish()) << first.output();
    if (GetParam() == kPvm) {
        EXPECT_TRUE(fs::exists(DaemonFile())); // still in use
    }
    EXPECT_EQ(0, second.Finish()) << second.output();
    EXPECT_EQ(1500, CountIonLines(second.output()));
    fs::current_path("..");
    EXPECT_NE(std::string::npos, zbxtest::ReadFile("b/Total_time").find("r.in"));
}

TEST_P(BothTransportsTest, ATerminatedMasterStopsItsSlavesAndItsDaemon) {
    zbxtest::WriteFile("load", ". 2\n");
    zbxtest::WriteFile("t.in", Silicon("NumberOfImplants 100000"));
    Master master(Args({"t.in"}));
    ASSERT_TRUE(master.WaitFor(IonLine(5))) << master.output();
    master.Signal(SIGTERM);
    if (Mpi()) { // mpirun ends the whole job (TearDown: no process left)
        EXPECT_NE(0, master.Finish()) << master.output();
    } else {
        EXPECT_EQ(143, master.Finish()) << master.output();
        EXPECT_NE(std::string::npos, master.output().find("# Terminated in block 1"));
    }
    // The run's record is there from its start, and says it is not whole.
    zbxtest::JsonLite summary;
    ASSERT_TRUE(summary.Parse(zbxtest::ReadFile("Dt.in/Summary.json")));
    EXPECT_EQ("false", summary.values["complete"]);
    EXPECT_EQ("1", summary.values["blocks_to_run"]);
    // TearDown: no slave and no daemon left.
}

// A second Ctrl-C ends the master at once, while it writes the block's files after the first:
// whatever the moment, no temporary is left behind (Profile_01.png.tmp.<pid> was).
TEST_F(MasterSlaveTest, ASecondInterruptLeavesNoTemporary) {
    zbxtest::WriteFile("i.in", Silicon("NumberOfImplants 100000"));
    for (int delay : {0, 20, 40, 60, 80, 100, 130, 160}) {
        Master master({"-j", "1", "i.in"});
        ASSERT_TRUE(master.WaitFor(IonLine(20))) << master.output();
        master.Signal(SIGINT);
        ASSERT_TRUE(master.WaitFor("Exiting PVM processes")) << master.output();
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        master.Signal(SIGINT);
        EXPECT_EQ(130, master.Finish()) << delay << " ms\n" << master.output();
        for (const auto& entry : fs::directory_iterator("Di.in"))
            EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp."))
                << entry.path() << " after " << delay << " ms";
    }
}

TEST_F(MasterSlaveTest, ADaemonThatDoesNotAnswerIsReportedNotWaitedFor) {
    // A daemon of the user's, stopped: the run says so after a bounded wait.
    ASSERT_EQ(0, std::system("echo quit | pvm > /dev/null 2>&1"));
    const pid_t daemon = DaemonPid();
    ASSERT_GT(daemon, 0);
    kill(daemon, SIGSTOP);
    zbxtest::WriteFile("load", ". 1\n");
    zbxtest::WriteFile("s.in", Silicon("NumberOfImplants 3"));
    const auto start = std::chrono::steady_clock::now();
    Master master({"s.in"});
    const int status = master.Finish();
    kill(daemon, SIGCONT);
    EXPECT_EQ(255, status) << master.output();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(40));
    EXPECT_NE(std::string::npos, master.output().find("does not answer within 15 s"));
    // A daemon the user started is the user's: the run never halts it. Halted here (the
    // console ends with the daemon, by a signal).
    EXPECT_TRUE(fs::exists(DaemonFile()));
    (void)std::system("echo halt | pvm > /dev/null 2>&1");
}

INSTANTIATE_TEST_SUITE_P(Transports, BothTransportsTest, ::testing::Values(kPvm, kLocal, kMpi),
                         [](const ::testing::TestParamInfo<Transport>& info) {
                             return std::string(info.param == kPvm     ? "Pvm"
                                                : info.param == kLocal ? "LocalWorkers"
                                                                       : "Mpi");
                         });

// Two runs of one file would mix their results in one folder: the second is refused before it
// writes anything, and the first goes on.
TEST_F(MasterSlaveTest, ASecondRunOnTheSameFolderIsRefused) {
    zbxtest::WriteFile("w.in", Silicon("NumberOfImplants 100000"));
    Master first({"-j", "1", "w.in"});
    ASSERT_TRUE(first.WaitFor(IonLine(3))) << first.output();
    const std::string parameters = zbxtest::ReadFile("Dw.in/Parameters.out");
    Master second({"-j", "1", "w.in"});
    EXPECT_EQ(303 & 0xFF, second.Finish()) << second.output();
    EXPECT_NE(std::string::npos,
              second.output().find("# Error: another run (process " + std::to_string(first.pid()) +
                                   ") writes its results into Dw.in: wait for it to end, or run "
                                   "from another folder"))
        << second.output();
    EXPECT_EQ(parameters, zbxtest::ReadFile("Dw.in/Parameters.out"));
    // The first goes on until it is told to stop, and writes its files.
    EXPECT_TRUE(first.WaitFor(IonLine(20))) << first.output();
    first.Signal(SIGINT);
    EXPECT_EQ(130, first.Finish()) << first.output();
    EXPECT_TRUE(fs::exists("Dw.in/.Histo1D.01_01"));
    // Once it has ended the folder is free again.
    zbxtest::WriteFile("w.in", Silicon("NumberOfImplants 5"));
    Master third({"-j", "1", "w.in"});
    EXPECT_EQ(0, third.Finish()) << third.output();
}

// Local workers need no daemon and no "load" file, and die with a master that is killed.
TEST_F(MasterSlaveTest, LocalWorkersNeedNoDaemonAndDieWithTheirMaster) {
    zbxtest::WriteFile("w.in", Silicon("NumberOfImplants 100000"));
    Master master({"-j", "2", "w.in"});
    ASSERT_TRUE(master.WaitFor(IonLine(5))) << master.output();
    EXPECT_FALSE(fs::exists(DaemonFile()));
    EXPECT_EQ(3u, Survivors().size()); // the master and its two workers
    master.Signal(SIGKILL);
    EXPECT_EQ(-1, master.Finish());
    // TearDown: no worker left.
}

// A user's own run of the same executable beside the tests is none of theirs: they neither
// count it nor end it.
TEST_F(MasterSlaveTest, TheTestsEndOnlyTheProcessesTheyStarted) {
    zbxtest::WriteFile("u.in", Silicon("NumberOfImplants 100000"));
    unsetenv(kOwnerVariable);
    Master user({"-j", "1", "u.in"});
    setenv(kOwnerVariable, std::to_string(getpid()).c_str(), 1);
    ASSERT_TRUE(user.WaitFor(IonLine(3))) << user.output();
    EXPECT_TRUE(Survivors().empty());
    user.Signal(SIGTERM);
    EXPECT_EQ(143, user.Finish());
}

TEST_F(MasterSlaveTest, AWorkerCountThatIsNotOneTo99IsRefused) {
    zbxtest::WriteFile("w.in", Silicon("NumberOfImplants 3"));
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"-j", "0", "w.in"}, {"-j", "100", "w.in"}, {"-j", "x", "w.in"}, {"-j2"}}) {
        Master master(args);
        EXPECT_EQ(2, master.Finish()) << args[0];
        EXPECT_NE(std::string::npos, master.output().find("# Error: ")) << args[0];
    }
}

// Ways of serving the slaves that exclude each other, and windows that are not 1..100000, are
// refused before anything runs.
TEST_F(MasterSlaveTest, ServiceOptionsThatDoNotFitAreRefused) {
    zbxtest::WriteFile("w.in", Silicon("NumberOfImplants 3"));
    for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
             {"-j", "1", "--window", "0", "w.in"},
             {"-j", "1", "--window", "100001", "w.in"},
             {"-j", "1", "--window", "6x", "w.in"},
             {"-j", "1", "--window"},
             {"-j", "1", "--independent", "--ordered", "w.in"},
             {"-j", "1", "--arrival-order", "--window", "8", "w.in"},
             {"-j", "1", "--independent", "--independent", "w.in"}}) {
        Master master(args);
        EXPECT_EQ(2, master.Finish()) << args[2] << " " << args[3];
        EXPECT_NE(std::string::npos, master.output().find("# Error: ")) << args[2];
        EXPECT_FALSE(fs::exists("Dw.in")) << args[2] << " " << args[3];
    }
}

// The compact exchange and the whole grids of the original layout give the same files, bit for
// bit, with one slave (the run is then deterministic); the compact one sends far fewer bytes.
// With the compact exchange the one slave keeps its own accounts (it folds each ion as the
// master does and never waits for a reply), against the original exchange's reply after every
// ion: the later blocks start from the damage the earlier ones left (the slave gets it whole
// after its first ion), checkpoints every 10 ions move the splitting depths, and the third
// block's deep rare-event branches probe the damage map beyond its range, which widens the
// slave's copy between two folds. Local workers, which number the ions by default, are also
// served in turn (--ordered: the one slave keeping its own accounts).
TEST_P(BothTransportsTest, CompactAndFullExchangesGiveTheSameFiles) {
    zbxtest::WriteFile("load", ". 1\n");
    const std::string file =
        Silicon("REThreshold 20 REInterval 10 "
                "NumberOfImplants 40 Dose 5e14 ASCII On Verbose On NextSimulation "
                "NumberOfImplants 30 Tha 0 NextSimulation NumberOfImplants 200 ENERGY 10000 Tha 7 "
                "Dose 1e15 RareEvent 2");
    for (std::string service :
         Local() ? std::vector<std::string>{"", "--ordered"} : std::vector<std::string>{""}) {
        std::map<std::string, std::string> files[2];
        double bytes[2] = {0, 0};
        for (int full = 0; full < 2; ++full) {
            const std::string folder = (full ? "full" : "compact") + service;
            EnterRunFolder(folder, 1, "x.in", file);
            std::vector<std::string> args = Args({"x.in"});
            if (full) args.insert(args.end() - 1, "--full-exchange");
            if (!service.empty()) args.insert(args.end() - 1, service);
            Master master(args);
            ASSERT_EQ(0, master.Finish()) << master.output();
            std::smatch said;
            ASSERT_TRUE(std::regex_search(master.output(), said,
                                          std::regex("# Messages: ([0-9.e+]+) bytes exchanged")))
                << master.output();
            bytes[full] = std::stod(said[1]);
            // The slaves' start and their rate after it (read by the bench).
            EXPECT_TRUE(std::regex_search(
                master.output(),
                std::regex("# Slaves: first ion accounted after [0-9.e-]+ s, then [0-9.]+ ions/s")))
                << master.output();
            files[full] = ResultFiles("Dx.in");
            fs::current_path("..");
        }
        ASSERT_GT(files[0].size(), 8u);
        ExpectSameFiles(files[0], files[1], "compact against full " + service);
        EXPECT_LT(bytes[0] * 20, bytes[1]) << bytes[0] << " against " << bytes[1] << " " << service;
    }
}

// Ordered service: two runs with two slaves, one of them stopped and resumed again and again
// during the second run, give the same files (the accounting order, and so every number,
// depends on the input, the seeds and the number of slaves only).
TEST_P(BothTransportsTest, OrderedServiceGivesTheSameFilesWhateverTheTiming) {
    zbxtest::WriteFile("load", ". 2\n");
    const std::string file = Silicon("NumberOfImplants 150 Dose 2e14 RareEvent 2 REShow On");
    std::map<std::string, std::string> files[2];
    for (int run = 0; run < 2; ++run) {
        const std::string folder = run ? "slowed" : "plain";
        EnterRunFolder(folder, 2, "o.in", file);
        std::vector<std::string> args = Args({"o.in"});
        args.insert(args.end() - 1, "--ordered");
        Master master(args);
        std::atomic<bool> done{false};
        std::thread slowing;
        if (run == 1) {
            ASSERT_TRUE(master.WaitFor(IonLine(3))) << master.output();
            pid_t slave = 0;
            for (pid_t pid : Survivors())
                if (pid != master.pid()) slave = pid;
            ASSERT_GT(slave, 0);
            slowing = std::thread([&done, slave] {
                while (!done) {
                    kill(slave, SIGSTOP);
                    std::this_thread::sleep_for(std::chrono::milliseconds(15));
                    kill(slave, SIGCONT);
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            });
        }
        const int status = master.Finish();
        done = true;
        if (slowing.joinable()) slowing.join();
        ASSERT_EQ(0, status) << master.output();
        EXPECT_NE(std::string::npos,
                  zbxtest::ReadFile("Do.in/Summary.json").find("fixed rotation"));
        files[run] = ResultFiles("Do.in");
        fs::current_path("..");
    }
    ASSERT_GT(files[0].size(), 5u);
    ExpectSameFiles(files[0], files[1], "plain against slowed");
}

// Numbered ions: one, two and three slaves give the same files, bit for bit (each ion on its
// own streams, seeing the state of the ions W numbers before it, accounted in number order;
// W = 2 and 3 for these blocks, fewer than the slaves wanting ions). The second block's deep
// rare-event branches probe the damage map beyond its range.
TEST_P(BothTransportsTest, NumberedIonsGiveTheSameFilesForOneTwoAndThreeSlaves) {
    const std::string file =
        Silicon("NumberOfImplants 150 Dose 1e15 RareEvent 2 REShow On NextSimulation "
                "NumberOfImplants 200 ENERGY 10000 Tha 7 Dose 1e15");
    std::map<std::string, std::string> files[3];
    for (int slaves = 1; slaves <= 3; ++slaves) {
        const std::string folder = "slaves" + std::to_string(slaves);
        EnterRunFolder(folder, slaves, "n.in", file);
        Master master(Args({"--independent", "n.in"}));
        ASSERT_EQ(0, master.Finish()) << master.output();
        const std::string summary = zbxtest::ReadFile("Dn.in/Summary.json");
        EXPECT_NE(std::string::npos, summary.find("ions numbered")) << summary;
        EXPECT_NE(std::string::npos, summary.find("\"workers\": " + std::to_string(slaves)));
        EXPECT_NE(std::string::npos, summary.find("\"window\": 3,")) << summary;
        files[slaves - 1] = ResultFiles("Dn.in");
        fs::current_path("..");
    }
    ASSERT_GT(files[0].size(), 8u);
    for (int k = 1; k < 3; ++k)
        ExpectSameFiles(files[0], files[k], "with " + std::to_string(k + 1) + " slaves");
}

// Local workers number the ions by default, each block's window W from its size (250 ions:
// W = 3): the files of -j 2 are those of -j 1 --window 3, bit for bit.
TEST_F(MasterSlaveTest, LocalWorkersNumberTheIonsByDefault) {
    const std::string file = Silicon("NumberOfImplants 250 Dose 1e15");
    std::map<std::string, std::string> files[2];
    for (int run = 0; run < 2; ++run) {
        const std::string folder = run ? "window3" : "default";
        fs::create_directory(folder);
        fs::current_path(folder);
        zbxtest::WriteFile("d.in", file);
        Master master(run ? std::vector<std::string>{"-j", "1", "--window", "3", "d.in"}
                          : std::vector<std::string>{"-j", "2", "d.in"});
        ASSERT_EQ(0, master.Finish()) << master.output();
        const std::string summary = zbxtest::ReadFile("Dd.in/Summary.json");
        EXPECT_NE(std::string::npos, summary.find("\"window\": 3,")) << summary;
        if (run == 0) {
            EXPECT_NE(std::string::npos, summary.find("W = 1 + 1 % of the block's ions"))
                << summary;
        }
        EXPECT_NE(std::string::npos, master.output().find("# Ions numbered, window W = 3:"))
            << master.output();
        files[run] = ResultFiles("Dd.in");
        fs::current_path("..");
    }
    ASSERT_GT(files[0].size(), 5u);
    ExpectSameFiles(files[0], files[1], "-j 2 against -j 1 --window 3");
}

// With a window of 16 or more a local worker sends its ions' messages in groups while the
// master's next assignment has already come: of four with three workers (the window holds five
// ions for each), in pairs with four. Both give the files of one PVM slave, which sends each
// ion's at once (nothing lost, nothing out of order, no wait left hanging at the end of either
// block).
TEST_F(MasterSlaveTest, LocalWorkersSendingIonsInGroupsGiveThePvmFiles) {
    const std::string file = Silicon("NumberOfImplants 300 Dose 1e15 RareEvent 2 NextSimulation "
                                     "NumberOfImplants 200 ENERGY 10000 Tha 7 Dose 1e15");
    const std::vector<std::string> runs[] = {{"--window", "16", "w.in"},
                                             {"-j", "3", "--window", "16", "w.in"},
                                             {"-j", "4", "--window", "16", "w.in"}};
    std::map<std::string, std::string> pvm;
    for (const std::vector<std::string>& args : runs) {
        const bool local = args[0] == "-j";
        EnterRunFolder(local ? "local" + args[1] : "pvm", 1, "w.in", file);
        Master master(args);
        ASSERT_EQ(0, master.Finish()) << master.output();
        EXPECT_NE(std::string::npos, master.output().find("# Ions numbered, window W = 16:"))
            << master.output();
        std::map<std::string, std::string> files = ResultFiles("Dw.in");
        fs::current_path("..");
        if (!local) {
            pvm = files;
            ASSERT_GT(pvm.size(), 8u);
            continue;
        }
        ExpectSameFiles(pvm, files, "-j " + args[1] + " against one PVM slave, window 16");
    }
}

namespace {
// Rp, ΔRp (nm), kurtosis and ion records of the first species of a report.
struct RangeFigures {
    double rp = 0, drp = 0, kurtosis = 0, records = 0;
};
RangeFigures RangeOf(const std::string& summary) {
    std::smatch m;
    RangeFigures r;
    if (std::regex_search(summary, m,
                          std::regex("\"ion_records\": ([0-9]+),\\s+\"Rp_nm\": ([0-9.e+-]+), "
                                     "\"dRp_nm\": ([0-9.e+-]+), \"skewness\": [0-9.e+-]+, "
                                     "\"kurtosis\": ([0-9.e+-]+)"))) {
        r.records = std::stod(m[1]);
        r.rp = std::stod(m[2]);
        r.drp = std::stod(m[3]);
        r.kurtosis = std::stod(m[4]);
    }
    return r;
}
// The damage depth profile of a Damage_NN.csv: its integral (percent·nm) and centroid (nm).
// The integral and the mean depth of the whole damage map (every lateral cell): the statistic
// of the run's total damage. (The report's profile, the cells where the ions enter, has a far
// larger spread from ion to ion: it varies by 20 % from seed to seed in the run below.)
std::pair<double, double> DamageMoments(const std::string& bin) {
    int32_t cells[3];
    double range[6];
    EXPECT_GT(bin.size(), sizeof cells + sizeof range);
    std::memcpy(cells, bin.data(), sizeof cells);
    std::memcpy(range, bin.data() + sizeof cells, sizeof range);
    const size_t lateral = size_t(cells[1]) * size_t(cells[2]);
    EXPECT_EQ(sizeof cells + sizeof range + size_t(cells[0]) * lateral * sizeof(double),
              bin.size());
    const double* values =
        reinterpret_cast<const double*>(bin.data() + sizeof cells + sizeof range);
    const double width = (range[1] - range[0]) / cells[0]; // Å per depth bin
    double sum = 0, moment = 0;
    for (int i = 0; i < cells[0]; ++i)
        for (size_t c = 0; c < lateral; ++c) {
            const double v = values[size_t(i) * lateral + c];
            sum += v;
            moment += v * (i + 0.5) * width;
        }
    return {sum * width, moment / sum};
}
} // namespace

// The window of numbered ions delays the damage each ion sees by W - 1 ions: on a high-dose run
// (As 20 keV at 1e16 cm⁻², 6000 ions) W = 1 and W = 64 give Rp, ΔRp and the damage map within
// their statistical errors (two standard errors of the difference). Same seeds: the two runs
// share each ion's streams, so what differs is the window.
TEST_F(MasterSlaveTest, TheWindowChangesAHighDoseRunByLessThanItsStatistics) {
    const std::string file =
        "Atom As 33 74.922 0.0 Atom Si 14 28.086 519.0 Projectiles 1 0 ENERGY 20000 Tha 7 Phi 30 "
        "NumberOfImplants 6000 Dose 1e16 Temperature 300 LatticeParameter 5.431 5.431 5.431 "
        "XTal 2 6 0 0 0 15 XTal 2 6 0.25 0.25 0.25 15";
    RangeFigures range[2];
    std::pair<double, double> damage[2];
    for (int k = 0; k < 2; ++k) {
        const std::string window = k == 0 ? "1" : "64";
        fs::create_directory("w" + window);
        fs::current_path("w" + window);
        zbxtest::WriteFile("h.in", file);
        Master master({"-j", k == 0 ? "1" : "2", "--window", window, "h.in"});
        ASSERT_EQ(0, master.Finish()) << master.output();
        range[k] = RangeOf(zbxtest::ReadFile("Dh.in/Summary.json"));
        damage[k] = DamageMoments(zbxtest::ReadFile("Dh.in/Target.damage3D.bin"));
        fs::current_path("..");
    }
    ASSERT_GT(range[0].records, 5000);
    // Standard errors of one run of N ions: ΔRp/√N for Rp, ΔRp·√(κ - 1)/(2√N) for ΔRp (κ the
    // kurtosis); for the damage map, whose per-ion spread the files do not give, 1/√N relative
    // (a spread as large as the mean). The difference of two runs: √2 times as much.
    const double n = range[0].records, difference = std::sqrt(2.0);
    const double errorRp = range[0].drp / std::sqrt(n);
    const double errorDrp = range[0].drp * std::sqrt(range[0].kurtosis - 1) / (2 * std::sqrt(n));
    EXPECT_LT(std::abs(range[1].rp - range[0].rp), 2 * difference * errorRp)
        << range[0].rp << " against " << range[1].rp << " nm";
    EXPECT_LT(std::abs(range[1].drp - range[0].drp), 2 * difference * errorDrp)
        << range[0].drp << " against " << range[1].drp << " nm";
    EXPECT_GT(damage[0].first, 0.0);
    EXPECT_LT(std::abs(damage[1].first / damage[0].first - 1), 2 * difference / std::sqrt(n))
        << damage[0].first << " against " << damage[1].first;
    EXPECT_LT(std::abs(damage[1].second - damage[0].second), 2 * difference * errorRp)
        << damage[0].second << " against " << damage[1].second << " nm";
}
