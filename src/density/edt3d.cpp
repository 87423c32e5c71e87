/*
 * Holds a 3-D electron density on a regular grid, computes it from atomic densities and keeps it
 * on disk between runs. A reader tries the binary file first, then the text file, and accepts a
 * stamped one only if its inputs and checksum match, so a stale or damaged cache leads to a return
 * of 1, not to wrong densities. CreateIADS fills a table and saves it with its stamp. Header, data
 * and stamp are written in the order in which the reader and the checksum take them.
 */
#include "density/edt3d.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>

#include "support/atomic_file.h"
#include "support/cache_stamp.h"
#include "support/fatal.h"
#include "support/hot_clones.h"
#include "support/large_block.h"
#include "support/regular_file.h"

namespace {
#if __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
const char kBinaryExtension[] = ".big";
#else
const char kBinaryExtension[] = ".lit";
#endif
} // namespace

// Points are laid out with z fastest: one step in x skips Ny·Nz values and one in y skips Nz, so a
// 2×3×4 grid has strides 12 and 4. The old block is released first, while Bytes still gives its
// size. Running out of memory ends the run.
void EDT::Allocate(double Lx, double Ly, double Lz, int Nx, int Ny, int Nz) {
    Release();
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
    Data = static_cast<double*>(AllocateLarge(count * sizeof(double)));
    if (Data == nullptr) Fatal(ExitCode::kNoMemory, "# No memory: %s", std::strerror(ENOMEM));
}

void EDT::TakeExactSides(const Vector& cell) {
    const double exact[3] = {cell.x, cell.y, cell.z};
    for (int a = 0; a < 3; ++a)
        if (std::fabs(Side[a] - exact[a]) <= 5e-7) { // the header's %f
            Side[a] = exact[a];
            InverseSide[a] = 1.0 / Side[a];
        }
}

// Bytes must still be the size of the block in Data here. Clearing the pointer keeps a second call
// from freeing the same block again.
void EDT::Release() {
    FreeLarge(Data, size_t(Bytes));
    Data = nullptr;
}

ZBX_HOT_CLONES void EdtAxisIndices(const double* x, int count, double L, double inverseL, int N,
                                   int* index, double* fraction) {
    for (int n = 0; n < count; ++n) {
        // The grid starts at −L/2, so the shift puts its first point at 0, and q is the position
        // in units of the side: for L = 4 and x = 1, e = 3 and q = 0.75. The cast rounds toward
        // zero, so x = −3 gives q = −0.25 and whole = 0; EdtAxisCell receives such negative values
        // as they are. q has to fit in an int.
        const double e = x[n] + L / 2.0, q = e * inverseL;
        const double whole = static_cast<int>(q); // = trunc(q) here
        index[n] = EdtAxisCell(e, q, whole, L, inverseL, N, fraction[n]);
    }
}

double EDT::DensityAt(double x, double y, double z) const {
    return Interpolate(Locate(x, y, z));
}

namespace {
constexpr char kTextInputs[] = "text sum="; // the stamp of a binary copy of a user's text table

void ReportUnused(const std::string& path, const std::string& why) {
    std::cerr << "# 3D density table " << path << ": " << why << kCacheNotUsed << std::endl;
}

// The grid of a table header: "... \n  LADO (A)   N_POINTS\n Lx Nx\n Ly Ny\n Lz Nz".
bool ReadGrid(std::istream& text, double* L, int* N) {
    std::string line;
    std::getline(text, line);
    std::getline(text, line);
    text >> L[0] >> N[0] >> L[1] >> N[1] >> L[2] >> N[2];
    // Interpolation needs two points along each axis. The product is formed in double, so that
    // large counts cannot overflow before they are compared with the limit.
    return bool(text) && N[0] > 1 && N[1] > 1 && N[2] > 1 && L[0] > 0 && L[1] > 0 && L[2] > 0 &&
           double(N[0]) * N[1] * N[2] < 1e9;
}

std::string TextInputs(uint64_t sum) {
    char text[40];
    std::snprintf(text, sizeof(text), "%s%016llx", kTextInputs, (unsigned long long)sum);
    return text;
}
} // namespace

// Chooses the name under which the table for `inputs` is kept. The first stamped file decides, the
// binary before the text: the plain name stays if it was computed from the same inputs or copies a
// user's text table, otherwise a variant name keeps the two tables apart. Unstamped files decide
// nothing, and with no stamped file the plain name is used.
std::string DensityTableName(const char* name, const std::string& inputs) {
    const std::string plain = std::string(DensityDirectory()) + name;
    for (const std::string& path : {plain + kBinaryExtension, plain}) {
        CacheRecord record;
        if (ReadCacheStamp(path, record) && record.stamped)
            return record.inputs == inputs || record.inputs.rfind(kTextInputs, 0) == 0
                       ? std::string(name)
                       : VariantName(name, inputs);
    }
    return name;
}

namespace {
// The values of a text table after its header, into `t` allocated on the grid; "" when every
// point reads and nothing follows, else why not (`t` released).
std::string ReadTextValues(EDT& t, std::istream& text, const double L[3], const int N[3]) {
    std::string line;
    // ReadGrid stops right after the last point count; this drops the rest of that line so that
    // the values start on the next one.
    std::getline(text, line);
    t.Allocate(L[0], L[1], L[2], N[0], N[1], N[2]);
    const size_t count = size_t(N[0]) * N[1] * N[2];
    std::string word;
    size_t n = 0;
    // Every point is a number: a short or garbled table is not padded with zeros.
    for (; n < count && text >> word; ++n) {
        char* end = nullptr;
        t.Data[n] = std::strtod(word.c_str(), &end);
        // The whole word must be a number: "1.5x" stops the loop just as "x" does. n then counts
        // the good values before it, so a bad fifth word on a 2×2×2 grid is reported as 4 readable
        // values of 8.
        if (*end != '\0' || end == word.c_str()) break;
    }
    if (n == count && !(text >> word)) return "";
    t.Release();
    return n < count
               ? "it holds " + std::to_string(n) + " readable values of " + std::to_string(count)
               : "it holds more values than its grid";
}
} // namespace

namespace {
// The binary table of the open file `f` (closed here) into `t`: true when it is whole and its
// record's checksum holds; a short or damaged cache file is said and never used.
bool ReadBinaryTable(EDT& t, FILE* f, const std::string& binary, const CacheRecord& record) {
    char header[kEdtHeaderBytes + 1] = {};
    size_t got = std::fread(header, 1, kEdtHeaderBytes, f);
    std::istringstream text(std::string(header, got));
    double L[3] = {0, 0, 0};
    int N[3] = {0, 0, 0};
    bool sane = got == size_t(kEdtHeaderBytes) && ReadGrid(text, L, N);
    size_t bytesRead = 0;
    if (sane) {
        t.Allocate(L[0], L[1], L[2], N[0], N[1], N[2]);
        bytesRead = std::fread(t.Data, 1, size_t(t.Bytes), f);
    }
    char extra;
    // A stamped file continues with its stamp after the data, and its length is checked against
    // the record below. An unstamped one has no record, so the data must be followed directly by
    // the end of the file.
    const bool ends = record.stamped || std::fread(&extra, 1, 1, f) == 0;
    std::fclose(f);
    const bool whole = sane && bytesRead == size_t(t.Bytes) && ends &&
                       (!record.stamped || record.bytes == got + bytesRead);
    // The checksum runs over the header and continues over the data, in the same order as in
    // SaveBinTable3D; changing one side alone would make every stamped table fail.
    if (whole && (!record.stamped ||
                  Checksum(t.Data, size_t(t.Bytes), Checksum(header, got)) == record.sum)) {
        std::cerr << "# 3D binary density table read\n#\t(" << binary << ") " << bytesRead << "/"
                  << t.Bytes << std::endl;
        return true;
    }
    std::cerr << "# 3D binary density table " << binary << " is "
              << (whole ? "damaged (its checksum fails)" : "incomplete") << " (" << bytesRead << "/"
              << t.Bytes << " data bytes)" << kCacheNotUsed << std::endl;
    t.Release();
    return false;
}
} // namespace

// Returns 0 with the table loaded, or 1 when neither form can be used. A refused binary file is
// not an error by itself: control falls through to the text form.
int EDT::ReadTable3D(const char* name, int convert, const std::string& inputs, bool userTable) {
    std::string path = std::string(DensityDirectory()) + name;
    std::string binary = path + kBinaryExtension;
    uint64_t textSum = 0;
    // Taken before the binary file is looked at, because a binary copy of a user's text is valid
    // only while its stamp holds this sum; editing the text makes the copy stale.
    const bool textFile = FileChecksum(path, textSum);

    CacheRecord record;
    if (ReadCacheStamp(binary, record)) {
        // The binary form: computed from these inputs, a copy of the user's text table as it
        // is now, or a binary table the user gave (no stamp, no text beside it).
        std::string why;
        if (record.stamped && record.inputs != inputs &&
            !(textFile && record.inputs == TextInputs(textSum)))
            why = "computed from other inputs (" + Abbreviated(record.inputs) + ")";
        if (!record.stamped && !(userTable && !textFile))
            why = "no record of the inputs it was computed from (an earlier version, or a cut "
                  "file)";
        FILE* f = why.empty() ? std::fopen(binary.c_str(), "rb") : nullptr;
        if (f != nullptr) {
            if (ReadBinaryTable(*this, f, binary, record)) return 0;
        } else if (!why.empty()) {
            ReportUnused(binary, why);
        }
    }

    if (textFile) {
        // The text form: computed from these inputs (stamped), or a table of the user's.
        ReadCacheStamp(path, record);
        std::string why;
        if (record.stamped && record.inputs != inputs)
            why = "computed from other inputs (" + Abbreviated(record.inputs) + ")";
        if (!record.stamped && !userTable)
            why = "no record of the inputs it was computed from (an earlier version, or a cut "
                  "file)";
        std::string content;
        if (!ReadRegularFile(path, content)) why = "not a regular file that can be read";
        // The checksum is verified before anything is parsed, and only over the recorded bytes.
        // The content is then cut to that length: otherwise ReadTextValues would meet the stamp
        // after the last point and refuse the table for holding too many values.
        if (record.stamped) {
            if (why.empty() && (content.size() < record.bytes ||
                                Checksum(content.data(), record.bytes) != record.sum))
                why = "damaged (its checksum fails)";
            content.resize(std::min(content.size(), record.bytes));
        }
        std::istringstream text(content);
        double L[3] = {0, 0, 0};
        int N[3] = {0, 0, 0};
        if (why.empty() && !ReadGrid(text, L, N)) why = "its header names no grid";
        if (why.empty()) why = ReadTextValues(*this, text, L, N);
        if (why.empty()) {
            std::cerr << "# 3D ASCII density table read\n\t(" << path << ")" << std::endl;
            // A computed table passes its inputs on to the binary file, while a user's table is
            // stamped with the sum of its text, which the binary check above compares at the next
            // run. The last argument makes a failed write harmless, since the values are already
            // in memory.
            if (convert)
                SaveBinTable3D(path.c_str(), record.stamped ? inputs : TextInputs(textSum), true);
            return 0;
        }
        ReportUnused(path, why);
    }

    std::cerr << "# Error: EDT::ReadTable3D, File not found: " << path << std::endl;
    return 1;
}

bool EDT::SaveBinTable3D(const char* path, const std::string& inputs, bool copy) const {
    std::string final = std::string(path) + ".lit";
    // The header names the file; a path too long for the 300 bytes keeps its last characters
    // so that the numbers that follow it always fit.
    char header[kEdtHeaderBytes];
    // The unused part of the header is filled so that it holds no stray memory: all its bytes are
    // written and enter the checksum. Its fixed length lets the reader find the data without
    // parsing the text first.
    std::memset(header, ' ', sizeof(header));
    const char* shown = final.c_str();
    constexpr size_t kMaxShown = 150;
    if (final.size() > kMaxShown) shown += final.size() - kMaxShown;
    std::snprintf(header, kEdtHeaderBytes - 1,
                  " EDT File ( %s ) \n  LADO (A)   N_POINTS\n %f %d\n %f %d\n %f %d ", shown,
                  Side[0], Points[0], Side[1], Points[1], Side[2], Points[2]);
    header[kEdtHeaderBytes - 1] = '\n';
    // The recorded length and checksum cover header and data but not the stamp itself, which is
    // written last.
    const std::string stamp =
        CacheStamp(inputs, sizeof(header) + size_t(Bytes),
                   Checksum(Data, size_t(Bytes), Checksum(header, sizeof(header))));
    const bool written = WriteThroughTemporary(final.c_str(), "wb", [&](FILE* f) {
        std::cerr << "# Binary 3D density table"; // once the file is open
        return std::fwrite(header, 1, sizeof(header), f) == sizeof(header) &&
               std::fwrite(Data, 1, size_t(Bytes), f) == size_t(Bytes) &&
               std::fwrite(stamp.data(), 1, stamp.size(), f) == stamp.size();
    });
    // A binary copy is only a shortcut, so failing to write it returns false and the run goes on.
    // A computed table has no other file to fall back on, and the run ends below.
    if (!written && copy) { // the text table stays, read at every run
        std::cerr << "# " << final << ": the binary copy of the text table cannot be written ("
                  << std::strerror(errno) << "); the text is read instead" << std::endl;
        return false;
    }
    if (!written)
        Fatal(ExitCode::kCannotWrite, "# Error: EDT::SaveBinTable3D, cannot write %s (%s)",
              final.c_str(), std::strerror(errno));
    std::cerr << " written (" << final << ")" << std::endl;
    return true;
}

void CreateIADS(EDT& table, const Vector& cell, const std::vector<DensitySource>& list,
                const char* path, const std::string& inputs) {
    BeforeComputingTable(std::string(path) + ".lit");
    std::time_t start = std::time(nullptr);
    table.Allocate(cell.x, cell.y, cell.z, kIadsPoints, kIadsPoints, kIadsPoints);
    const DensitySource* sources = list.data();
    const int m = int(list.size());

    for (int i = 0; i < kIadsPoints; ++i) {
        // Planes run from −L/2 to one step short of +L/2, the same origin that EdtAxisIndices
        // assumes; the plane at +L/2 is not stored.
        double x = -cell.x / 2.0 + i * cell.x / kIadsPoints;
        for (int j = 0; j < kIadsPoints; ++j) {
            double y = -cell.y / 2.0 + j * cell.y / kIadsPoints;
            for (int k = 0; k < kIadsPoints; ++k) {
                Vector point(x, y, -cell.z / 2.0 + k * cell.z / kIadsPoints);
                double sum = 0.0;
                // Sums the listed sources at this point. No periodic images are added here, so an
                // atom outside the cell counts only if the list contains it. A source exactly on
                // the point adds 0, as EDT1D::Value does for r ≤ 0.
                for (int s = 0; s < m; ++s) {
                    double rho = Distance(point, sources[s].R);
                    if (sources[s].B == nullptr) {
                        sum += sources[s].A->Value(rho);
                    } else {
                        // A site shared by two species adds their densities by occupation: with
                        // Fraction 0.3 and densities 2 and 1 it gives 0.3·2 + 0.7·1 = 1.3. Without
                        // B, Fraction is ignored and A counts in full.
                        sum += sources[s].Fraction * sources[s].A->Value(rho) +
                               (1.0 - sources[s].Fraction) * sources[s].B->Value(rho);
                    }
                }
                table.Set(i, j, k, sum);
            }
        }
        // Countdown of the x-planes still to do, in hexadecimal, overwriting itself.
        std::cerr << std::hex << (kIadsPoints - i) << std::dec << "\b\b\b\b\b\b\b\b\b"
                  << std::flush;
    }
    std::cerr << "# " << std::difftime(std::time(nullptr), start) << " seconds\n";
    table.SaveBinTable3D(path, inputs);
}
