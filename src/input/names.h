// Ions, energies, angles and layers by name: the short forms of a parameter file
//   Ion BF2 · Energy 5 keV · Tilt 7 · Twist 22 · Miscut 4 · Layer SiO2 10 nm · Substrate Si 100
// written out as the keywords they stand for (Atom, Projectiles, ENERGY, Tha, Phi, Cut_Tha, a
// layer's Amorphous, LatticeParameter, Angles, XTal/XTal2, XMin, XMax, and ABC/FLAT), in place
// and on the same line, so that every later message names the line the user wrote. A file
// without short forms is returned unchanged; both styles mix in one file.
#pragma once

#include <string>

struct NameExpansion {
    std::string Text;        // the parameter text, short forms written as keywords
    std::string Description; // what each short form became, one "# " line each
};

// Expands the short forms of `text`. A short form that does not read ends
// the run with one line naming the line and the word: an unknown material, ion, unit or
// orientation with the nearest known names (exit 607), a thickness that is not positive (504),
// the library not found (300). "Energy 5000" without a unit is left to the reader, which takes
// it for a slip of ENERGY (605).
NameExpansion ExpandNames(const std::string& text);
