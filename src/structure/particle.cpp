/*
 * Printed names of the particle states, looked up by ParticleState value, so the strings must keep
 * the order of that enum.
 */
#include "structure/particle.h"

const char StateNames[kStateCount][20] = {
    "LATTICE ATOM", "PROJECTILE",     "VACANCY",       "INTERSTITIAL", "SECONDARY_PROJ",
    "SPUTTERED",    "BACK SCATTERED", "IMPLANTED ION", "OUTSIDE ION",  "ION NOT FOLLOWED",
    "NOT FOLLOWED", "OUTSIDE ATOM",   "PHONON EXCITED"};

const char* StateName(int state) {
    return state >= 0 && state < kStateCount ? StateNames[state] : "UNKNOWN STATE";
}
