// Cached tables record what they were computed from and a checksum of their data, in one text
// line after the data: "#zorbex-cache v1 bytes=N sum=HEX inputs=TEXT\n", where N is the
// length of the data (the line starts right after them) and the sum covers those N bytes. The
// data keep the layout they have without it. A table whose line is missing, whose inputs
// differ from the run's or whose sum fails is never used.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// 64-bit checksum of `bytes` bytes (FNV-1a over 8-byte words, then the tail bytes): a flipped
// bit anywhere changes it. `h` continues an earlier sum.
uint64_t Checksum(const void* data, size_t bytes, uint64_t h = 14695981039346656037ull);
// The checksum of a whole file's bytes; false when it cannot be read.
bool FileChecksum(const std::string& path, uint64_t& sum);

// The stamp line of `bytes` data bytes with checksum `sum`, computed from `inputs` (one line of
// text, no line end).
std::string CacheStamp(const std::string& inputs, size_t bytes, uint64_t sum);

// What the stamp at the end of a file says.
struct CacheRecord {
    bool stamped = false; // a well-formed stamp closes the file
    size_t bytes = 0;     // data bytes before the stamp
    uint64_t sum = 0;
    std::string inputs;
};
// Reads the stamp of `path`; false when the file cannot be opened.
bool ReadCacheStamp(const std::string& path, CacheRecord& record);

// How a cache file stands against the inputs of this run.
enum class CacheState {
    Missing,   // no such file
    Unstamped, // no stamp: from an earlier version, or not a cache of this program
    Other,     // computed from other inputs
    Damaged,   // the data do not match their sum, or their length
    Good,      // computed from these inputs, data intact (checked by the reader)
};
// The name of the variant of a cache file computed from `inputs`, used where the plain name
// holds another variant: "Zel0514.dat" becomes "Zel0514-1a2b3c4d.dat" (a digest of the inputs
// before the extension; a name without one gets it at the end).
std::string VariantName(const std::string& name, const std::string& inputs);
// A text line (as printed in messages) of a stamp's inputs, for the reports.
std::string Abbreviated(const std::string& text, size_t most = 120);

// The file a cache table computed from `inputs` is kept in: `plain`, or its variant name when
// `plain` holds a table of other inputs.
std::string CachePath(const std::string& plain, const std::string& inputs);
// Whether `plain`, or its variant name, holds a table computed from `inputs` (its stamp says
// so; the data are not read).
bool CacheHolds(const std::string& plain, const std::string& inputs);

// The dry run measures the engine without computing a table: where one would be computed, the
// process says which and ends (exit 3).
void ForbidTableComputation();
void BeforeComputingTable(const std::string& path);
constexpr int kTableNotCached = 3;

// Says, before a table is computed into `path`, that the plain name beside it holds the table of
// other inputs (nothing when `path` is `plain`).
void ReportOtherVariant(const std::string& plain, const std::string& path);
// The end of every line that says a cache file is not used (and why). A slave's other lines are
// kept for its errors; the master shows these as they come, since the slave then computes the
// table again, which can take minutes.
constexpr char kCacheNotUsed[] = "; not used";

// Reads a stamped binary cache of exactly `bytes` data bytes into `data`: true when it records
// `inputs` and its checksum holds. Otherwise false, with one line on standard error saying why
// the file is not used (nothing for a missing file).
bool ReadStampedBinary(const std::string& path, void* data, size_t bytes,
                       const std::string& inputs);
// Writes `bytes` bytes and their stamp through a temporary name; false when that fails.
bool WriteStampedBinary(const std::string& path, const void* data, size_t bytes,
                        const std::string& inputs);
