/*
 * Each cache file carries its own proof of origin: raw data followed by one text line giving their
 * length, checksum and inputs. Writing builds that line from the data and puts both through one
 * temporary file. Reading goes the other way: ReadCacheStamp parses the end of the file, and only
 * when inputs and length agree are the data loaded and summed. CachePath picks the plain or the
 * variant name by the same stamp, so tables of different inputs can lie side by side. The one
 * state shared between calls is a flag that turns the computing of a table into an exit.
 */
#include "support/cache_stamp.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/atomic_file.h"
#include "support/regular_file.h"

namespace {
constexpr uint64_t kPrime = 1099511628211ull;
constexpr char kStampStart[] = "#zorbex-cache v1 ";
constexpr size_t kLongestStamp = 8192;
} // namespace

// XOR and multiplication by an odd number are both reversible modulo 2^64, so a change confined to
// one word always changes the result. Words are taken in the machine's byte order, which makes
// sums comparable only between machines of the same order.
uint64_t Checksum(const void* data, size_t bytes, uint64_t h) {
    const auto* p = static_cast<const unsigned char*>(data);
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t word;
        // The copy allows data at any alignment.
        std::memcpy(&word, p + i, 8);
        h = (h ^ word) * kPrime;
    }
    for (; i < bytes; ++i) h = (h ^ p[i]) * kPrime;
    return h;
}

bool FileChecksum(const std::string& path, uint64_t& sum) {
    FILE* f = OpenRegularFile(path, "rb");
    if (f == nullptr) return false;
    // Whole 8-byte words in every piece but the last, so the sum is that of the whole file.
    std::vector<char> buffer(1 << 16);
    uint64_t h = 14695981039346656037ull;
    std::string tail;
    size_t got;
    while ((got = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) {
        tail.append(buffer.data(), got);
        // A read may end inside a word: of 13 bytes, 8 are summed now and 5 wait in front of the
        // next piece. Summing those 5 singly here would give another result than Checksum over the
        // whole file.
        const size_t whole = tail.size() / 8 * 8;
        h = Checksum(tail.data(), whole, h);
        tail.erase(0, whole);
    }
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    sum = Checksum(tail.data(), tail.size(), h);
    return ok;
}

std::string CacheStamp(const std::string& inputs, size_t bytes, uint64_t sum) {
    // The longest head is 72 characters (a 20-digit length, a 16-digit sum), so it fits; the
    // inputs, of any length, are appended outside the buffer.
    char head[96];
    std::snprintf(head, sizeof(head), "%sbytes=%zu sum=%016" PRIx64 " inputs=", kStampStart, bytes,
                  sum);
    return head + inputs + "\n";
}

// False means only that the file did not open. A file without a valid stamp gives true with
// `stamped` false, so callers must test both.
bool ReadCacheStamp(const std::string& path, CacheRecord& record) {
    record = CacheRecord();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    struct stat info;
    if (fstat(fileno(f), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(f);
        return true; // not stamped
    }
    const size_t size = size_t(info.st_size);
    // Only the last 8192 bytes are searched, so a longer stamp line counts as none.
    const size_t tailBytes = std::min(size, kLongestStamp);
    std::string tail(tailBytes, '\0');
    std::fseek(f, long(size - tailBytes), SEEK_SET);
    const size_t got = std::fread(&tail[0], 1, tailBytes, f);
    std::fclose(f);
    if (got != tailBytes || tail.empty() || tail.back() != '\n') return true;
    // The last match is taken, since the data may contain the same text by chance.
    const size_t at = tail.rfind(kStampStart);
    if (at == std::string::npos) return true;
    const std::string line = tail.substr(at, tail.size() - at - 1);
    size_t bytes = 0;
    uint64_t sum = 0;
    int consumed = 0;
    // %n is not counted in the result, hence 2; `consumed` stays 0 when the text " inputs=" does
    // not match.
    if (std::sscanf(line.c_str(), "#zorbex-cache v1 bytes=%zu sum=%" SCNx64 " inputs=%n", &bytes,
                    &sum, &consumed) != 2 ||
        consumed == 0)
        return true;
    // The stamp starts right after the data.
    if (bytes != size - tailBytes + at) return true;
    record.stamped = true;
    record.bytes = bytes;
    record.sum = sum;
    record.inputs = line.substr(size_t(consumed));
    return true;
}

std::string VariantName(const std::string& name, const std::string& inputs) {
    char digest[16];
    std::snprintf(digest, sizeof(digest), "-%08" PRIx64,
                  uint64_t(Checksum(inputs.data(), inputs.size()) & 0xffffffffu));
    const size_t slash = name.rfind('/');
    const size_t dot = name.rfind('.');
    // A dot in a folder name is no extension: "run.1/table" gets the digest at its end.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return name + digest;
    return name.substr(0, dot) + digest + name.substr(dot);
}

std::string Abbreviated(const std::string& text, size_t most) {
    return text.size() <= most ? text : text.substr(0, most - 3) + "...";
}

// A missing or unstamped plain file keeps the plain name; only a valid stamp with other inputs
// diverts to the variant.
std::string CachePath(const std::string& plain, const std::string& inputs) {
    CacheRecord record;
    if (ReadCacheStamp(plain, record) && record.stamped && record.inputs != inputs)
        return VariantName(plain, inputs);
    return plain;
}

void ReportOtherVariant(const std::string& plain, const std::string& path) {
    if (path == plain) return;
    CacheRecord record;
    ReadCacheStamp(plain, record);
    std::fprintf(stderr, "# %s: computed from other inputs (%s); this run's table is %s\n",
                 plain.c_str(), Abbreviated(record.inputs).c_str(), path.c_str());
}

// On false, `data` may already be overwritten, since the checksum is taken after loading.
bool ReadStampedBinary(const std::string& path, void* data, size_t bytes,
                       const std::string& inputs) {
    CacheRecord record;
    if (!ReadCacheStamp(path, record)) return false;
    const char* why = nullptr;
    std::string other;
    if (!record.stamped) {
        why = "no record of the inputs it was computed from (an earlier version, or a cut file)";
    } else if (record.inputs != inputs) {
        other = "computed from other inputs (" + Abbreviated(record.inputs) + ")";
        why = other.c_str();
    } else if (record.bytes != bytes) {
        why = "incomplete";
    } else {
        FILE* f = std::fopen(path.c_str(), "rb");
        const size_t got = f ? std::fread(data, 1, bytes, f) : 0;
        if (f) std::fclose(f);
        if (got != bytes)
            why = "incomplete";
        else if (Checksum(data, bytes) != record.sum)
            why = "damaged (its checksum fails)";
    }
    if (why == nullptr) return true;
    std::fprintf(stderr, "# %s: %s%s\n", path.c_str(), why, kCacheNotUsed);
    return false;
}

bool WriteStampedBinary(const std::string& path, const void* data, size_t bytes,
                        const std::string& inputs) {
    const std::string stamp = CacheStamp(inputs, bytes, Checksum(data, bytes));
    return WriteThroughTemporary(path.c_str(), "wb", [&](FILE* f) {
        return std::fwrite(data, 1, bytes, f) == bytes &&
               std::fwrite(stamp.data(), 1, stamp.size(), f) == stamp.size();
    });
}

bool CacheHolds(const std::string& plain, const std::string& inputs) {
    for (const std::string& path : {plain, VariantName(plain, inputs)}) {
        CacheRecord record;
        if (ReadCacheStamp(path, record) && record.stamped && record.inputs == inputs) return true;
    }
    return false;
}

namespace {
bool forbidden = false;
}

void ForbidTableComputation() {
    forbidden = true;
}

void BeforeComputingTable(const std::string& path) {
    if (!forbidden) return;
    std::fprintf(stderr, "# not cached: %s\n", path.c_str());
    // _exit flushes no stdio buffers, so they are written out first.
    std::fflush(nullptr);
    _exit(kTableNotCached);
}
