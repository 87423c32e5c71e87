#include "density/edt3d.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "structure/crystal.h"
#include "support/atomic_file.h"
#include "support/fatal.h"
#include "support/hot_clones.h"

namespace {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const char kBinaryExtension[] = ".big";
#else
const char kBinaryExtension[] = ".lit";
#endif
} // namespace

const char* DensityDirectory() {
    const char* dir = std::getenv("EDTDIR");
    return dir ? dir : "./";
}

void EDT::Allocate(double Lx, double Ly, double Lz, int Nx, int Ny, int Nz) {
    Side[0] = Lx;
    Side[1] = Ly;
    Side[2] = Lz;
    Points[0] = Nx;
    Points[1] = Ny;
    Points[2] = Nz;
    size_t count = size_t(Nx) * Ny * Nz;
    Bytes = static_cast<int>(count * sizeof(double));
    StrideX = Ny * Nz;
    StrideY = Nz;
    for (int a = 0; a < 3; ++a) InverseSide[a] = 1.0 / Side[a];
    Data = new (std::nothrow) double[count];
    if (Data == nullptr) {
        errno = ENOMEM;
        std::perror("# No memory");
        FatalExit(ExitCode::kNoMemory);
    }
}

ZBX_HOT_CLONES void EdtAxisIndices(const double* x, int count, double L, double inverseL, int N,
                                   int* index, double* fraction) {
    for (int n = 0; n < count; ++n) {
        const double e = x[n] + L / 2.0, q = e * inverseL;
        const double whole = static_cast<int>(q); // = trunc(q) here
        index[n] = EdtAxisCell(e, q, whole, L, inverseL, N, fraction[n]);
    }
}

double EDT::DensityAt(double x, double y, double z) const {
    return Interpolate(Locate(x, y, z));
}

int EDT::ReadTable3D(const char* name, int convert) {
    std::string path = std::string(DensityDirectory()) + name;
    std::string binary = path + kBinaryExtension;

    if (FILE* f = std::fopen(binary.c_str(), "rb")) {
        char header[kEdtHeaderBytes + 1] = {};
        size_t got = std::fread(header, 1, kEdtHeaderBytes, f);
        std::istringstream text(std::string(header, got));
        std::string line;
        std::getline(text, line);
        std::getline(text, line);
        double L[3] = {0, 0, 0};
        int N[3] = {0, 0, 0};
        text >> L[0] >> N[0] >> L[1] >> N[1] >> L[2] >> N[2];
        bool sane = got == size_t(kEdtHeaderBytes) && text && N[0] > 1 && N[1] > 1 && N[2] > 1 &&
                    L[0] > 0 && L[1] > 0 && L[2] > 0 && double(N[0]) * N[1] * N[2] < 1e9;
        size_t bytesRead = 0;
        if (sane) {
            Allocate(L[0], L[1], L[2], N[0], N[1], N[2]);
            bytesRead = std::fread(Data, 1, size_t(Bytes), f);
        }
        std::fclose(f);
        if (sane && bytesRead == size_t(Bytes)) {
            std::cerr << "# 3D binary density table read\n#\t(" << binary << ") " << bytesRead
                      << "/" << Bytes << std::endl;
            return 0;
        }
        // A short or damaged cache file is never used: it is treated as missing.
        std::cerr << "# 3D binary density table " << binary << " is incomplete (" << bytesRead
                  << "/" << Bytes << " data bytes); ignored" << std::endl;
        delete[] Data;
        Data = nullptr;
    }

    std::ifstream in(path);
    if (in) {
        std::string line;
        std::getline(in, line);
        std::getline(in, line);
        double L[3] = {0, 0, 0};
        int N[3] = {0, 0, 0};
        in >> L[0] >> N[0] >> L[1] >> N[1] >> L[2] >> N[2];
        std::getline(in, line);
        if (in && N[0] > 1 && N[1] > 1 && N[2] > 1 && double(N[0]) * N[1] * N[2] < 1e9) {
            Allocate(L[0], L[1], L[2], N[0], N[1], N[2]);
            size_t count = size_t(N[0]) * N[1] * N[2];
            std::string word;
            for (size_t n = 0; n < count; ++n) {
                Data[n] = (in >> word) ? std::atof(word.c_str()) : 0.0;
            }
            std::cerr << "# 3D ASCII density table read\n\t(" << path << ")" << std::endl;
            if (convert) SaveBinTable3D(path.c_str());
            return 0;
        }
    }

    std::cerr << "# Error: EDT::ReadTable3D, File not found: " << path << std::endl;
    return 1;
}

void EDT::SaveBinTable3D(const char* path) const {
    std::string final = std::string(path) + ".lit";
    // The header names the file; a path too long for the 300 bytes keeps its last characters
    // so that the numbers that follow it always fit.
    char header[kEdtHeaderBytes];
    std::memset(header, ' ', sizeof(header));
    const char* shown = final.c_str();
    constexpr size_t kMaxShown = 150;
    if (final.size() > kMaxShown) shown += final.size() - kMaxShown;
    std::snprintf(header, kEdtHeaderBytes - 1,
                  " EDT File ( %s ) \n  LADO (A)   N_POINTS\n %f %d\n %f %d\n %f %d ", shown,
                  Side[0], Points[0], Side[1], Points[1], Side[2], Points[2]);
    header[kEdtHeaderBytes - 1] = '\n';
    const bool written = WriteThroughTemporary(final.c_str(), "wb", [&](FILE* f) {
        std::cerr << "# Binary 3D density table"; // once the file is open
        return std::fwrite(header, 1, sizeof(header), f) == sizeof(header) &&
               std::fwrite(Data, 1, size_t(Bytes), f) == size_t(Bytes);
    });
    if (!written)
        Fatal(ExitCode::kCannotWrite, "# Error: EDT::SaveBinTable3D, File not found: %s", path);
    std::cerr << " written (" << final << ")" << std::endl;
}

void CreateIADS(Crystal& crystal, const char* name, const EDT1D* slots) {
    std::time_t start = std::time(nullptr);
    const Vector& cell = crystal.LatticeParameter;
    EDT& table = crystal.Density3D;
    table.Allocate(cell.x, cell.y, cell.z, kIadsPoints, kIadsPoints, kIadsPoints);

    // Flat copies of the environment: the sum below runs 112³ times over it.
    struct Source {
        Vector R;
        const EDT1D* a;
        const EDT1D* b;
        double fraction; // weight of a; exactly 1 for a pure site
    };
    const int n = crystal.Sites.NumberOfElements();
    Source* sources = new Source[n > 0 ? n : 1];
    int m = 0;
    for (auto* node = n > 0 ? crystal.Sites.First() : nullptr; node; node = crystal.Sites.Next()) {
        const Site& s = node->Data;
        if (s.FractionA == 1.0) {
            sources[m++] = {s.R, &slots[s.Species], nullptr, 1.0};
        } else {
            sources[m++] = {s.R, &slots[s.SpeciesA], &slots[s.SpeciesB], s.FractionA};
        }
    }

    for (int i = 0; i < kIadsPoints; ++i) {
        double x = -cell.x / 2.0 + i * cell.x / kIadsPoints;
        for (int j = 0; j < kIadsPoints; ++j) {
            double y = -cell.y / 2.0 + j * cell.y / kIadsPoints;
            for (int k = 0; k < kIadsPoints; ++k) {
                Vector point(x, y, -cell.z / 2.0 + k * cell.z / kIadsPoints);
                double sum = 0.0;
                for (int s = 0; s < m; ++s) {
                    double rho = Distance(point, sources[s].R);
                    if (sources[s].b == nullptr) {
                        sum += sources[s].a->Value(rho);
                    } else {
                        sum += sources[s].fraction * sources[s].a->Value(rho) +
                               (1.0 - sources[s].fraction) * sources[s].b->Value(rho);
                    }
                }
                table.Set(i, j, k, sum);
            }
        }
        // Countdown of the x-planes still to do, in hexadecimal, overwriting itself. The stream
        // stays in hexadecimal afterwards.
        std::cerr << std::hex << (kIadsPoints - i) << "\b\b\b\b\b\b\b\b\b" << std::flush;
    }
    delete[] sources;
    std::cerr << "# " << std::difftime(std::time(nullptr), start) << " seconds\n";
    std::string path = std::string(DensityDirectory()) + name;
    table.SaveBinTable3D(path.c_str());
}
