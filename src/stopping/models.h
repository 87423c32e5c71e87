// Electronic stopping models: the stopping of a unit charge in a free electron gas, scaled by
// the square of an effective charge that one of four ionization models gives. Inside, atomic
// units: speeds in units of the Bohr velocity, one-electron radii r_s in bohr. Results in eV/Å.
#pragma once

// The models of a run and the one-electron radius of the layer the stopping is for.
struct StoppingChoice {
    int Stopping = 2;   // index in StoppingModels ("Our")
    int Ionization = 0; // index in IonizationModels ("ZBL")
    double RS0 = 1.85;  // bohr, the layer's RS0
};

// Ionized fraction q(y) of the reduced relative speed y; 0 where the formula is ≤ 0.
struct IonizationModelEntry {
    const char* Name;
    const char* Description;
    double (*Function)(double y);
};
// Stopping S(v, Z, r_s), eV/Å.
struct StoppingModelEntry {
    const char* Name;
    const char* Description;
    double (*Function)(double v, double Z, double rs, const StoppingChoice& choice);
};

constexpr int kStoppingModels = 4;   // None, ZBL, Our, ?  ("?" also ends the table)
constexpr int kIonizationModels = 4; // ZBL, BK, CGJ, MP
extern const StoppingModelEntry StoppingModels[kStoppingModels];
extern const IonizationModelEntry IonizationModels[kIonizationModels];

// Stopping of a unit charge moving at speed v in an electron gas of radius r_s, eV/Å.
double ElectronGasStopping(double v, double rs);
// Z²·γ²·S_p with the effective charge taken at the radius r (r_s or RS0) and the ionization
// model of index `ionization`; S_p alone for Z < 2.
double EffectiveChargeStopping(double v, double Z, double rs, double r, int ionization);

// The chosen models at speed v (atomic units) for atomic number Z at local radius rs (bohr).
double SelectedStopping(const StoppingChoice& choice, double v, double Z, double rs);
