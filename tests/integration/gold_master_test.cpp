// Gold regression of the master–slave path: every gold case (the shipped examples and the cases
// of tests/gold/cases) run by a master with one slave (deterministic: the slave's seeds come
// from the master's generator, and one slave sees the state of every ion before its next) at
// 60 ions per block. The fingerprint of each block's accounted particles (Summary.json) is
// compared with tests/gold/master_digests.txt; ZORBEX_GOLD_RENEW set renews the file instead
// (tools/renew-gold.sh).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "json_lite.h"
#include "test_util.h"

namespace fs = std::filesystem;

namespace {
constexpr int kGoldIons = 60; // per block

std::vector<std::string> GoldCases() {
    std::vector<std::string> cases;
    for (const char* folder : {"examples", "tests/gold/cases"})
        for (const auto& entry :
             fs::directory_iterator(std::string(ZORBEX_SOURCE_DIR) + "/" + folder))
            if (entry.path().extension() == ".in")
                cases.push_back(std::string(folder) + "/" + entry.path().filename().string());
    std::sort(cases.begin(), cases.end());
    return cases;
}

std::string GoldFile() {
    return std::string(ZORBEX_SOURCE_DIR) + "/tests/gold/master_digests.txt";
}

// The case with every block cut to kGoldIons ions: the count is given again before each
// NextSimulation and at the end, where it is the block's last word.
std::string WithGoldIons(const std::string& content) {
    const std::string count = "\nNumberOfImplants " + std::to_string(kGoldIons) + "\n";
    std::string out;
    std::istringstream in(content);
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("NextSimulation") != std::string::npos) out += count;
        out += line + "\n";
    }
    return out + count;
}

class GoldMasterTest : public ::testing::TestWithParam<std::string> {
protected:
    zbxtest::TempDir dir;
    void SetUp() override {
        zbxtest::UseTestTableCache();
        setenv("PVM_ALLOW_ROOT", "yes", 1);
    }
};

// Runs the case (`launcher` before the program, `options` before the file) and compares (or,
// with ZORBEX_GOLD_RENEW, renews) its fingerprints.
void CheckFingerprints(const std::string& name, const std::string& options,
                       const std::string& launcher = "") {
    zbxtest::WriteFile("load", ". 1\n");
    zbxtest::WriteFile(
        "gold.in", WithGoldIons(zbxtest::ReadFile(std::string(ZORBEX_SOURCE_DIR) + "/" + name)));
    const zbxtest::CommandResult run =
        zbxtest::RunCommand(launcher + ZORBEX_EXECUTABLE + " " + options + "gold.in");
    ASSERT_EQ(0, run.status) << run.output;
    zbxtest::JsonLite summary;
    ASSERT_TRUE(summary.Parse(zbxtest::ReadFile("Dgold.in/Summary.json")));
    std::ostringstream lines;
    for (int b = 0; summary.values.count("blocks." + std::to_string(b) + ".block"); ++b)
        lines << name << " " << b + 1 << " " << kGoldIons << " "
              << summary.values["blocks." + std::to_string(b) + ".fingerprint"] << "\n";
    ASSERT_FALSE(lines.str().empty());

    if (std::getenv("ZORBEX_GOLD_RENEW") != nullptr && options.empty() && launcher.empty()) {
        std::ifstream in(GoldFile());
        std::string kept, line;
        while (std::getline(in, line))
            if (line.compare(0, name.size() + 1, name + " ") != 0) kept += line + "\n";
        std::ofstream(GoldFile()) << kept << lines.str();
        return;
    }
    std::map<std::string, std::string> gold;
    {
        std::ifstream in(GoldFile());
        std::string example, fingerprint;
        int block, ions;
        while (in >> example >> block >> ions >> fingerprint)
            gold[example + " " + std::to_string(block)] = fingerprint;
    }
    std::istringstream in(lines.str());
    std::string example, fingerprint;
    int block, ions;
    while (in >> example >> block >> ions >> fingerprint) {
        auto it = gold.find(example + " " + std::to_string(block));
        ASSERT_NE(it, gold.end()) << "no gold fingerprint for " << example << " block " << block;
        EXPECT_EQ(it->second, fingerprint) << example << " block " << block;
    }
}
} // namespace

TEST_P(GoldMasterTest, OneSlaveGivesTheCommittedFingerprints) {
    CheckFingerprints(GetParam(), "");
}

// One local worker served as a PVM slave is (--ordered; by default -j numbers the ions) carries
// the same messages: the same fingerprints.
TEST_P(GoldMasterTest, OneLocalWorkerGivesTheCommittedFingerprints) {
    CheckFingerprints(GetParam(), "-j 1 --ordered ");
}

// So does one MPI slave (rank 1 of mpirun -np 2), which runs every block of the file.
TEST_P(GoldMasterTest, OneMpiSlaveGivesTheCommittedFingerprints) {
#ifdef ZORBEX_TEST_MPI
    CheckFingerprints(GetParam(), "", zbxtest::MpiRun(2));
#else
    GTEST_SKIP() << "built without MPI";
#endif
}

INSTANTIATE_TEST_SUITE_P(Examples, GoldMasterTest, ::testing::ValuesIn(GoldCases()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             std::string name = info.param;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });
