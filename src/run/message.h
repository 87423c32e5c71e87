// A message between master and slaves as bytes in a portable encoding: every number big-endian
// in its IEEE or two's-complement form (int 4 bytes, short 4 as XDR widens it, unsigned long 8,
// float 4, double 8; bytes as they are). Any transport carries it unchanged; a reader that runs
// past the end gets zeros and the message is marked bad.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum MessageTag : int {
    kTagIonResult = 1,      // slave → master: the finished particles of one ion
    kTagHistogramState = 2, // master → slave: levels and splitting depths of the histograms
    kTagStart = 4,          // master → slave: seeds and block index
    kTagIonDamage = 5,      // slave → master, twice: the ion's survival and defect grids
    kTagDamageState = 6,    // master → slave: the accumulated damage grid
    kTagLateralRange = 7,   // slave → master: the lateral bin range seen
    kTagSlaveError = 8,     // slave → master: the exit code and message of a slave that stops
    kTagParameters = 9,     // master → slave: the parameter file's name and content
    kTagOutput = 10,        // PVM → master: what a slave prints (PvmOutputCode)
    kTagEndBlock = 12,      // master → MPI slave: the block is over (instead of tag 2)
    kTagStop = 13,          // master → MPI slave: the run is over
    kTagIonNumber = 14,     // master → slave: the number of the ion to simulate next
};

struct Message {
    std::vector<unsigned char> Bytes;
    size_t ReadAt = 0; // next byte to read
    bool Bad = false;  // a read went past the end

    void Clear() {
        Bytes.clear();
        ReadAt = 0;
        Bad = false;
    }
    void PutInt(int32_t v) { PutWord(uint32_t(v)); }
    void PutShort(int16_t v) { PutWord(uint32_t(int32_t(v))); }
    void PutUnsignedLong(uint64_t v);
    void PutFloat(float v);
    void PutDouble(double v);
    void PutByte(uint8_t v) { Bytes.push_back(v); }
    void PutFloats(const float* values, int count);
    void PutText(const std::string& text); // its length, then its bytes

    int32_t Int() { return int32_t(Word()); }
    int16_t Short() { return int16_t(int32_t(Word())); }
    uint64_t UnsignedLong();
    float Float();
    double Double();
    uint8_t Byte();
    void Floats(float* values, int count);
    std::string Text();

    // Appended to / taken from the front of a message by the transports.
    void PutWord(uint32_t v);
    uint32_t Word();
};
