// The host file "load": what is started from it, and what is reported.
#include "run/master.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {
// Flattens the list into one string, each host as name, colon, count and a trailing space, so a
// single comparison checks names, counts and order together. An empty list gives an empty string.
std::string Hosts(const std::vector<HostEntry>& hosts) {
    std::string out;
    for (const HostEntry& h : hosts) out += h.Host + ":" + std::to_string(h.Count) + " ";
    return out;
}
} // namespace

TEST(LoadFile, CountsAreCutToNinetyNineAndRepeatedHostsAdded) {
    zbxtest::TempDir dir;
    zbxtest::WarningCheck warnings;
    warnings.expected = true;
    struct Case {
        const char* content;
        const char* hosts;
        const char* warning; // empty: none
    };
    // The limit of 99 holds for the sum over the hosts, not for each one: with 60 asked twice, the
    // first host keeps 60 and nodeB gets the remaining 39. A repeated host is merged into its
    // first entry, so 1 and 2 give ".:3" ahead of nodeB.
    const Case cases[] = {
        {". 2\nnodeB 4\n", ".:2 nodeB:4 ", ""},
        {". 1000\n", ".:99 ", "host . asks for 1000 processes; at most 99 are started in all"},
        {". 2147483647\n", ".:99 ", "asks for 2147483647 processes"},
        {". 60\nnodeB 60\n", ".:60 nodeB:39 ", "host nodeB asks for 60 processes"},
        {". 1\nnodeB 1\n. 2\n", ".:3 nodeB:1 ",
         "host . is listed more than once; its counts are "
         "added (3 processes)"},
    };
    for (const Case& c : cases) {
        zbxtest::WriteFile("load", c.content);
        testing::internal::CaptureStderr();
        const std::string hosts = Hosts(ReadLoadFile("load"));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.hosts, hosts) << c.content;
        // Without an expected warning stderr must be completely empty; otherwise the text need
        // only occur somewhere in it.
        if (c.warning[0] == '\0') {
            EXPECT_EQ("", err) << c.content;
        } else {
            EXPECT_NE(std::string::npos, err.find(c.warning)) << c.content << ": " << err;
        }
    }
}

TEST(LoadFile, AFileWithoutAUsableHostEndsTheRunSayingWhy) {
    zbxtest::TempDir dir;
    for (const char* content : {"", "junk", "   \n\n", ". 0\n", "nodeB -3\n"}) {
        zbxtest::WriteFile("load", content);
        // The call ends its process, so EXPECT_EXIT runs it in a child and the loop goes on.
        EXPECT_EXIT(ReadLoadFile("load"), zbxtest::ExitsWith(255),
                    "# Error: no slave can be started: \"load\" names no host with a number of "
                    "processes")
            << content;
    }
    // A name without a count also gets a line of its own that names the host.
    zbxtest::WriteFile("load", "junk\n");
    EXPECT_EXIT(ReadLoadFile("load"), zbxtest::ExitsWith(255),
                "# Error in \"load\": host junk has no number of processes");
}
