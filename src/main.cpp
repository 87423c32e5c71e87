/*
 * Hands the command line to ZorbexMain and returns its result.
 */
#include "run/entry.h"

int main(int argc, char** argv) {
    return ZorbexMain(argc, argv);
}
