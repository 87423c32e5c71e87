// An append-only sequence of plain records that keeps at most kBlock of them in memory: each
// full block goes to an unnamed temporary file, and ForEachFrom reads them back in the order
// added. A tally of N records (the profile's ion records, the 3-D map's images) thus holds a
// flat amount of memory whatever N; the file is the system's to remove when the process ends,
// however it ends.
#pragma once

#include <cstddef>
#include <type_traits>
#include <vector>

// The descriptor of a new unnamed temporary file (in the current folder, else in TMPDIR or
// /tmp); a failure ends the run (exit 301).
int OpenSpillFile();
// Writes `bytes` at `offset` of the spill file (exit 301 when it cannot).
void WriteSpill(int fd, const void* data, size_t bytes, size_t offset);
// Reads `bytes` at `offset` (exit 301 when it cannot: the file was written by this process).
void ReadSpill(int fd, void* data, size_t bytes, size_t offset);
void CloseSpill(int fd);

template <class T>
class RecordStore {
    static_assert(std::is_trivially_copyable_v<T>, "records are written as bytes");

public:
    static constexpr size_t kBlock = 8192; // records kept in memory, at most

    RecordStore() = default;
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;
    ~RecordStore() { Clear(); }

    void Add(const T& record) {
        if (tail_.size() == kBlock) Spill();
        tail_.push_back(record);
    }
    size_t Count() const { return spilled_ + tail_.size(); }
    void Clear() {
        tail_.clear();
        spilled_ = 0;
        if (fd_ >= 0) CloseSpill(fd_);
        fd_ = -1;
    }
    // f(record) for the records from position `from` (0-based) on, in the order added.
    template <class F>
    void ForEachFrom(size_t from, F f) const {
        if (from < spilled_) {
            std::vector<T> block(kBlock);
            for (size_t at = from - from % kBlock; at < spilled_; at += kBlock) {
                ReadSpill(fd_, block.data(), kBlock * sizeof(T), at * sizeof(T));
                for (size_t i = at < from ? from - at : 0; i < kBlock; ++i) f(block[i]);
            }
        }
        for (size_t i = from > spilled_ ? from - spilled_ : 0; i < tail_.size(); ++i) f(tail_[i]);
    }
    template <class F>
    void ForEach(F f) const {
        ForEachFrom(0, f);
    }

private:
    void Spill() {
        if (fd_ < 0) fd_ = OpenSpillFile();
        WriteSpill(fd_, tail_.data(), tail_.size() * sizeof(T), spilled_ * sizeof(T));
        spilled_ += tail_.size();
        tail_.clear();
    }
    std::vector<T> tail_; // the records after the spilled ones
    int fd_ = -1;
    size_t spilled_ = 0; // whole blocks in the file
};
