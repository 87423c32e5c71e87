#include "run/entry.h"

#include <ctime>
#include <iostream>
#include <unistd.h>

#include "input/keywords.h"
#include "run/simulation.h"

volatile std::sig_atomic_t Interrupted = 0;

namespace {
const char kEsc = '\x1b';

void OnInterrupt(int) {
    static const char message[] = "Exiting PVM processes: be patient\n";
    // write(2) is async-signal-safe; stdio and iostreams are not.
    ssize_t written = write(STDOUT_FILENO, message, sizeof(message) - 1);
    (void)written;
    Interrupted = 1;
    std::signal(SIGINT, SIG_DFL); // a second interrupt ends the process at once
}
} // namespace

void WriteBanner(std::ostream& os) {
    os << kEsc << "[H" << kEsc << "[2J\n";
    os << kEsc << "[1m" << kEsc << "[34m"
       << "[ZBX] " << kEsc << "[0m" << kEsc << "[34m"
       << "Zorbex (PVM Parallel version)" << kEsc << "[31m"
       << " (Version 2003.10.13)" << kEsc << "[1m"
       << " DAMAGE3D" << kEsc << "[0m\n";
    os << kEsc << "[34m"
       << "Developed by the Zorbex team\n";
    os << kEsc << "[31m"
       << "Monte Carlo ion implantation into crystalline, polycrystalline and amorphous targets\n";
    os << kEsc << "[0m\n";
}

int ZorbexMain(int argc, char** argv) {
    NullVector = Vector(0.0, 0.0, 0.0);
    UnitX = Vector(1.0, 0.0, 0.0);
    Simulation& sim = TheSimulation();
    std::time_t start = std::time(nullptr);
    (void)start;
    Interrupted = 0;
    std::signal(SIGINT, OnInterrupt);

    WriteBanner(std::cout);
    SetDefaults(sim);
    LoadParameters(sim, argc, argv);
    std::cout << "# " << argv[1] << ": this build does not simulate yet" << std::endl;
    return 0;
}
