// The command line, parsed once into one record: what the process is asked to be (its role)
// and how a run serves its slaves. Options come before the parameter file, in long form
// (--jobs 2, --jobs=2) or short (-j 2, -j2); "--" ends them (a file may then start with "-").
// Two commands take their own words first: "zorbex sweep FILE --set ..." and "zorbex report
// DIR..."; their options may come before or after their file or folders.
#pragma once

#include <string>
#include <vector>

enum class Role {
    Run,        // a run of FILE: the master, or under mpirun / a PVM daemon a slave of one
    Check,      // --check FILE: read, check and describe, write nothing
    Viewer,     // FILE N (N ≠ 0): show the stored profiles of each block
    Help,       // --help, -h
    Version,    // --version, -V
    LocalSlave, // --local-slave SOCKET: a worker that a master of -j N started
    Sweep,      // sweep FILE --set KEY=V1,V2 ...: a run per point of a grid, one table
    Report,     // report DIR...: a finished run's report again, or their rows in one CSV
};

enum class Service {
    Default,      // arrival order, numbered ions with -j
    Ordered,      // --ordered: the slaves served in a fixed rotation
    ArrivalOrder, // --arrival-order
    Numbered,     // --independent or --window W: the files independent of the slaves
};

struct Options {
    Role Asked = Role::Run;      // what the process is to be
    std::string File;            // the parameter file
    int FileIndex = 1;           // its place in argv (argc when there is none)
    std::string Socket;          // LocalSlave: the master's socket
    int LocalWorkers = 0;        // -j N: slaves on this host (0: PVM, or MPI)
    bool CompactExchange = true; // --full-exchange: every damage grid whole in every message
    bool Lenient = false;        // --lenient: near misses of keywords are warnings
    double StallLimit = 0.0;     // s, --stall-limit (0: the default)
    Service Serving = Service::Default;
    int Window = 0; // Numbered: W, or kWindowByBlock for --independent
    // Sweep: the axes ("Energy=1,2,5 keV"), the sweep's folder, and the options given for its
    // runs as they were written (each point's run takes them).
    std::vector<std::string> Sets;
    std::string Folder;
    std::vector<std::string> RunOptions;
    // Report: the result folders, and the CSV file their rows go to ("": print the reports).
    std::vector<std::string> Folders;
    std::string CsvFile;
};

// Parses argv into `options`. Returns 0, or 2 after one line on standard error naming the
// option and what it needs (the exit status of a command line that is not understood).
int ParseOptions(int argc, char** argv, Options& options);
