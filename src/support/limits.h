// Fixed limits of the run's tables.
#pragma once

constexpr int MAXLAYER = 5; // layers with their own RS0 value; RepeatList/ZeroList length
constexpr int N_ATOMS = 10; // species; projectile list length
