// Fixed limits of the run's tables.
#pragma once

constexpr int MAXLAYER = 5;    // slots of the RepeatList/ZeroList keywords other than RS0
constexpr int kMaxLayers = 16; // layers of a target, each with its own RS0
constexpr int N_ATOMS = 10;    // species; projectile list length
