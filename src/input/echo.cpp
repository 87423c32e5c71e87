/*
 * Turns the parameters held in memory back into text. WriteParameters walks the registered
 * descriptors in order, prints each keyword with its value through EchoValue, which casts the
 * untyped target pointer to the type its Kind stands for, and closes with Epilogue. Composite
 * kinds are printed item by item, simulation blocks through the operator defined here. The
 * stream's format is shared by all of them: a width, precision or point setting made for one
 * keyword acts on whatever is printed next.
 */
#include "input/echo.h"

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <string>
#include <unistd.h>

#include "input/input.h"
#include "structure/atom.h"
#include "structure/layers.h"
#include "support/atomic_file.h"

std::ostream& operator<<(std::ostream& os, const SimulationBlock& block) {
    // The first slot alone decides: a 0 there means the block has no projectile list and
    // DefaultSpecies is shown. Otherwise all N_ATOMS slots are printed, zeros included.
    if (block.Projectiles[0] != 0) {
        os << "Implanted atoms ";
        for (int i = 0; i < N_ATOMS; ++i)
            os << block.Projectiles[i] << (i < N_ATOMS - 1 ? ", " : "");
    } else {
        os << "Implanted atom = " << block.DefaultSpecies;
    }
    os << std::endl;
    os << "Energy         = " << block.ENERGY << " eV" << std::endl;
    if (block.Miller != 0) {
        os << "DIR            = " << block.DIR;
    } else {
        os << "Tha, Phi       = " << block.Tha << ", " << block.Phi;
    }
    os << "\tDivergency     = " << block.Divergence << std::endl;
    os << "Implants       = " << block.NumberOfImplants << "\t\tDose           = " << block.Dose
       << "at/cm^2" << std::endl;
    os << "DoseSplitting  " << (block.DoseSplitting ? "On" : "Off") << std::endl;
    if (block.FreshTarget) os << "FreshTarget    On (an undamaged target)" << std::endl;
    // Zero doses are left out and a single 0.0 closes the list, the terminator that list values
    // need in the parameter text. Slots 0.25, 0.5, 0 print as 0.25,0.5,0.0 in a stream with
    // default format.
    if (block.DoseSplitting) {
        os << "DoseDistribution = ";
        for (double dose : block.DoseDistribution)
            if (dose != 0.0) os << dose << ",";
        os << "0.0" << std::endl;
    }
    os << "Temperature    = " << block.Temperature << "\t\tRare Event     = " << block.RareEvent
       << std::endl;
    os << "RS0            = ";
    for (double rs : block.RS0) os << rs << ",";
    os << "0.0" << std::endl;
    os << std::endl;
    return os;
}

namespace {
// The cast is unchecked, so T must be the element type of the vector that was registered as the
// target.
template <class T>
void WriteList(std::ostream& os, const void* target) {
    for (const T& item : *static_cast<const std::vector<T>*>(target)) os << item;
}
} // namespace

namespace {
// The value of one keyword as Parameters.out shows it, after "NAME = ".
void EchoValue(std::ostream& out, const ParameterDescriptor& d) {
    switch (d.Kind) {
    case ValueKind::Integer:
        out << *static_cast<const int*>(d.Target) << std::endl;
        break;
    case ValueKind::Real:
        // The caller's precision 4 and shown point apply here: 2.5 comes out as 2.500 and 10000 as
        // 1.000e+04.
        out << *static_cast<const double*>(d.Target) << std::endl;
        break;
    case ValueKind::Vector:
        out << *static_cast<const Vector*>(d.Target) << std::endl;
        break;
    case ValueKind::Boolean: {
        const int v = *static_cast<const int*>(d.Target);
        // Size serves as a marker here: only a keyword registered with kCompoundsWord can show the
        // third word. For the others a nonzero value prints as On.
        out << (d.Size == kCompoundsWord && v == kCompounds ? "Compounds"
                : v                                         ? "On"
                                                            : "Off")
            << std::endl;
        break;
    }
    case ValueKind::Text: {
        const char* text = static_cast<const char*>(d.Target);
        // An empty string is not sent to the stream, because it would still be padded with blanks
        // to the pending width.
        if (text[0] != '\0') out << text;
        out << std::endl;
        break;
    }
    case ValueKind::RepeatList:
    case ValueKind::ZeroList:
        // All slots are shown without a closing 0.0, so a repeat list appears with its filled-up
        // tail.
        for (int i = 0; i < ListSlots(d); ++i)
            out << static_cast<const double*>(d.Target)[i] << ",";
        out << std::endl;
        break;
    case ValueKind::IntegerList:
        for (int i = 0; i < N_ATOMS; ++i) out << static_cast<const int*>(d.Target)[i] << ",";
        out << std::endl;
        break;
    case ValueKind::Species:
        out << std::endl;
        out.width(0); // the list entries below are not padded
        WriteList<Atom>(out, d.Target);
        out << std::endl;
        break;
    case ValueKind::BasisSite:
    case ValueKind::BasisSiteFull:
        out << std::endl;
        out.width(0);
        WriteList<BasisSite>(out, d.Target);
        out << std::endl;
        break;
    case ValueKind::LayerBreak: {
        out << std::endl;
        out.width(0);
        for (const LayerBlock& layer : *static_cast<const std::vector<LayerBlock>*>(d.Target))
            WriteLayerSummary(out, layer);
        out << std::endl;
        break;
    }
    case ValueKind::SimulationBreak:
        out << std::endl;
        out.width(0);
        WriteList<SimulationBlock>(out, d.Target);
        out << std::endl;
        break;
    case ValueKind::PairEntry: {
        out << std::endl;
        out.width(0);
        // The table is flat, 100 entries to a row: Z1 = 14 and Z2 = 5 sit at index 1405. Pairs
        // with code 0 are not listed.
        const uint16_t* table = static_cast<const uint16_t*>(d.Target);
        for (int i = 0; i < 100; ++i)
            for (int j = 0; j < 100; ++j)
                if (table[i * 100 + j] != 0)
                    out << " Z1 = " << i << ", Z2 = " << j << ", Type = " << table[i * 100 + j]
                        << std::endl;
        out << std::endl;
        break;
    }
    }
}
} // namespace

int Input::WriteParameters() {
    // Written under a temporary name and renamed: a master and its slaves write the same file.
    const std::string temporary = std::string(FileName) + ".tmp." + std::to_string(getpid());
    // The name is held before the file is created and released on both failure paths as well as
    // after success.
    HoldTemporary(temporary);
    std::ofstream out(temporary, std::ios::trunc);
    if (!out) {
        ReleaseTemporary(temporary);
        std::cerr << "Error: Input::WriteParameters, Can't open " << FileName << std::endl;
        return -1;
    }
    int written = 0;
    for (const ParameterDescriptor& d : Descriptors) {
        if (d.Kind == ValueKind::BasisSiteFull) continue; // XTal prints the shared basis list
        out << std::setw(25) << d.Name << " = ";
        // Precision 4 and the shown point stay for the rest of the file; the width applies to
        // the first item written after " = " only.
        out.precision(4);
        out.setf(std::ios::showpoint);
        out.width(10);
        EchoValue(out, d);
        ++written;
    }
    out << Epilogue;
    out.close();
    // Closing flushes the last buffer and records a failure in the stream state, so this test
    // covers all writes. Only a complete file is renamed over the old one; otherwise the old one
    // stays and the temporary is removed.
    const bool renamed = out && std::rename(temporary.c_str(), FileName) == 0;
    if (!renamed) std::remove(temporary.c_str());
    ReleaseTemporary(temporary);
    if (!renamed) {
        std::cerr << "Error: Input::WriteParameters, Can't open " << FileName << std::endl;
        return -1;
    }
    return written;
}
