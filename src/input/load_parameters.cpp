/*
 * Ends the run with kCannotOpen when argc shows no command-line argument.
 */
#include "input/load_parameters.h"

#include "support/fatal.h"

void LoadParameters(Simulation& sim, int argc, char** argv) {
    (void)sim;
    (void)argv;
    if (argc < 2) Fatal(ExitCode::kCannotOpen, "# Error, I do not known the name of input file.");
}
