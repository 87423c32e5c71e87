// The calibration of the electronic stopping against measured ranges (validation/): a scale
// on the whole electronic loss (local and non-local) of a moving atom, per species and target.
#pragma once

// The calibrated scale for a moving atom of atomic number z1 in elemental silicon
// (crystalline or amorphous); 1 for an atom no measurement of validation/data/ calibrates.
// `known`, when given, tells whether a measurement calibrates it.
double CalibratedScaleInSilicon(int z1, bool* known = nullptr);
