// The collision engine of the binary collision approximation: a collision step of the particle
// at the head of the active list with its candidate partners (simultaneous collisions
// included), the recoils it sets in motion, and the free flight of a particle with nothing to
// hit. Particles that end move to the finished list with their final state.
#pragma once

#include "density/edt3d.h"
#include "interaction/collision.h"
#include "run/particle.h"
#include "structure/layers.h"
#include "support/limits.h"
#include "support/list.h"

class Target {
public:
    List<Particle> Candidates;         // filled by the partner search before each step
    double InteractionRadius = 2.7155; // Å
    double GhiLimit = 0.1;             // Å: shortest free flight and next-search distance
    double ThresholdEnergy = 10.0;     // eV: particles at or below it stop
    double SD2 = 0.25;                 // Å: simultaneous-collision window
    List<Particle> Partners;           // evaluated candidates of the current step
    List<Vector> HitSites;             // absolute undisplaced sites of the last step's partners
    Particle Scratch;                  // the projectile's new state during a step
    Particle Current;                  // the head of the active list at the start of a step
    Vector HalfCell{2.7155, 2.7155, 2.7155}; // Å
    Vector Cell{5.431, 5.431, 5.431};        // Å: cell used to wrap R
    Vector LaunchDirection{1.0, 0.0, 0.0};   // reference line of the lateral statistics

    // Energies of the last collision step (eV): they add up to the projectile's energy before
    // it.
    double StepProjectileEnergy = 0.0, StepRecoilEnergy = 0.0, StepElectronicEnergy = 0.0;
    // Whether the particle of the last engine step ended (moved to the finished list).
    bool LastStepEnded = false;
    // Engine steps (collision steps and free flights) since set-up, for the run's figures.
    unsigned long long Steps = 0;

    void Setup(const Vector& cell, double interactionRadius, double ghiLimit, double threshold,
               double sd2);
    // A collision step of the head of `active`; returns the number of partners, or -1 when no
    // candidate remained a partner (nothing changed: the caller makes a free flight).
    int Collide(List<Particle>& finished, List<Particle>& active, CollisionContext& context,
                const EDT& density, const LayerBlock& layer);
    // Evaluates the candidates; outputs E1/E, ΣE2/E, the new direction and the displacement.
    int Phase1(CollisionContext& context, double& e1, double& sumE2, Vector& newDir,
               Vector& displacement);
    void MakeRecoils(List<Particle>& active, double k, const LayerBlock& layer);
    void Makecollision(List<Particle>& finished, List<Particle>& active, const Vector& D,
                       const Vector& newDir);
    // A free flight of the head of `active` between the target depths start and end.
    void IncrementPosition(List<Particle>& finished, List<Particle>& active, double start,
                           double end, const EDT& density);
    // Brings a cell-relative position into the cell around the origin.
    void Wrap(Vector& R) const;
    // Atomic numbers and masses by species number, read from Atoms at set-up.
    double SpeciesZ[N_ATOMS + 1] = {};
    double SpeciesW[N_ATOMS + 1] = {};
    void CacheSpecies();
    ~Target();
};

// Flight time (s) of a segment of length l (Å) at energy E (eV) for mass W (amu).
double FlightTime(double l, double E, double W);
