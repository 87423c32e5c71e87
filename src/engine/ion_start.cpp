/*
 * Clears what the previous ion left, so that the new one depends on the seeds, block and ion
 * number.
 */
#include "engine/ion_start.h"

#include "engine/trajectory.h"
#include "support/ion_streams.h"

void StartIonAfresh(TargetModel& model, IonState& ion, Damage& damage, const RunParameters& run,
                    int block, uint32_t number) {
    damage.StartIon();
    SeedIonStreams(ion.Rng, ion.Signs, run.Seed1, run.Seed2, block, number);
    SetCurrentLayer(model, ion, 0);
    // Only MinMiss returns to its default; the other fields of Search are not touched here.
    ion.Search.MinMiss = PartnerSearch().MinMiss;
    ion.PartnersFound = 0;
    ion.RotatedCrystal = nullptr;
    for (size_t index = 0; index < model.Layers.size(); ++index) {
        Crystal* crystal = CrystalAt(model, int(index));
        crystal->ResetRotation();
        if (model.Layers[index].Amorphous == kPolycrystalline) {
            // Drawn from the stream seeded above, so the seeding must come first.
            double M[3][3];
            RandomRotation(ion.Rng, M);
            crystal->Rotate(M);
        }
    }
}
