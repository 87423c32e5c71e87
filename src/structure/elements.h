// The chemical elements Z = 1..102: symbol and standard atomic weight, to tell a user when an
// Atom line names one element and gives the number or mass of another.
#pragma once

// The symbol of element Z ("Si"), or nullptr outside 1..102.
const char* ElementSymbol(int Z);
// Standard atomic weight of element Z in amu (abridged IUPAC 2021 values; for elements without
// a stable isotope, the mass number of the longest-lived isotope); 0 outside 1..102.
double StandardAtomicWeight(int Z);
