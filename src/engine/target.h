// The collision engine of the binary collision approximation: a collision step of the particle
// at the head of the active list with its candidate partners (simultaneous collisions
// included), the recoils it sets in motion, and the free flight of a particle with nothing to
// hit. Particles that end move to the finished list with their final state.
#pragma once

#include <array>
#include <cmath>
#include <vector>

#include "damage/damage.h"
#include "engine/ion_state.h"
#include "engine/tables.h"
#include "engine/tallies.h"
#include "structure/atom.h"
#include "structure/particle.h"
#include "support/frame.h"
#include "support/limits.h"

// What one engine step did to the particle at the head of the active list.
struct StepResult {
    enum Kind { NoPartner, Collision, Flight };
    Kind What = NoPartner; // NoPartner: no candidate remained a partner, nothing changed
    int Partners = 0;      // partners of a collision
    bool Ended = false;    // the particle ended: it moved to the finished list
};

// The engine's constants for the run, set once by Target::Setup.
struct EngineConstants {
    double InteractionRadius = 2.7155; // Å
    // Å: shortest free flight and next-search distance (the run's GhiLimit, which set-up has
    // already raised by 1.0862e-5 Å, plus kTiny)
    double GhiLimit = 0.1;
    double ThresholdEnergy = 10.0;     // eV: particles at or below it stop
    double SD2 = 0.25;                 // Å: simultaneous-collision window
    double SpeciesZ[N_ATOMS + 1] = {}; // atomic numbers by species number
    double SpeciesW[N_ATOMS + 1] = {}; // masses by species number, amu
    // Scale of the electronic loss by layer (0-based) and moving species (1-based), set at
    // run set-up (the calibration, or the user's ElectronicScale); a layer without a row: 1.
    std::vector<std::array<double, N_ATOMS + 1>> ElectronicScale;
    double ElectronicScaleOf(int layer, int species) const {
        return size_t(layer) < ElectronicScale.size() ? ElectronicScale[size_t(layer)][species]
                                                      : 1.0;
    }
};

// What one collision step works on; nothing of it means anything between steps (it is kept to
// reuse its storage).
struct StepScratch {
    std::vector<Particle> Partners; // evaluated candidates of the current step
    Particle Scratch;               // the projectile's new state during a step
    Particle Current;               // the head of the active list at the start of a step
};

class Target {
public:
    EngineConstants Run;
    StepScratch Step;

    // Energies of the last collision step (eV): they add up to the projectile's energy before
    // it.
    double StepProjectileEnergy = 0.0, StepRecoilEnergy = 0.0, StepElectronicEnergy = 0.0;

    void Setup(double interactionRadius, double ghiLimit, double threshold, double sd2,
               const std::vector<Atom>& atoms);
    // A collision step of the head of ion.ActiveParticles with the candidates of the last
    // partner search; the recoils' energy goes to the damage map. NoPartner when no candidate
    // remained a partner (nothing changed: the caller makes a free flight).
    StepResult Collide(IonState& ion, PhysicsTables& tables, Damage& damage,
                       EngineCounters& counters, const Frame& axes, const Vector& launch);
    // Evaluates the candidates; outputs E1/E, ΣE2/E, the new direction and the displacement.
    // `window` (Å) is the simultaneous-collision window: SD2, or 0 for the nearest partner alone.
    int Phase1(const TBL& nuclear, std::vector<Particle>& candidates, std::vector<Vector>& hitSites,
               EngineCounters& counters, double window, double& e1, double& sumE2, Vector& newDir,
               Vector& displacement);
    void MakeRecoils(IonState& ion, double k, Damage& damage, const Frame& axes);
    // Moves the projectile to its state after the collision; true when it ended there.
    bool Makecollision(IonState& ion, const Vector& D, const Vector& newDir, const Vector& launch);
    // A free flight of the head of ion.ActiveParticles between the target depths start and end.
    StepResult IncrementPosition(IonState& ion, const PhysicsTables& tables,
                                 EngineCounters& counters, const Frame& axes, const Vector& launch,
                                 double start, double end);

    Target() = default;
    Target(const Target&) = delete;
    Target& operator=(const Target&) = delete;
    ~Target() = default;
};

// Brings a cell-relative position into the cell (edges `cell`, halves `half`) around the origin.
inline void Wrap(Vector& R, const Vector& cell, const Vector& half) {
    R.x -= std::trunc(R.x / half.x) * cell.x;
    R.y -= std::trunc(R.y / half.y) * cell.y;
    R.z -= std::trunc(R.z / half.z) * cell.z;
}

// Flight time (s) of a segment of length l (Å) at energy E (eV) for mass W (amu).
double FlightTime(double l, double E, double W);
