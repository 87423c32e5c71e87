/*
 * Encodes values by appending to Bytes and decodes them by moving ReadAt forward; the wider types
 * are built on PutWord and Word, which fix the byte order. Nothing in the bytes marks a type, so a
 * reader must ask for the same types in the same order as the writer put them. Bad stays set until
 * Clear, so one test after a series of reads covers them all.
 */
#include "run/message.h"

#include <cstring>

void Message::PutWord(uint32_t v) {
    const unsigned char bytes[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8),
                                    uint8_t(v)};
    Bytes.insert(Bytes.end(), bytes, bytes + 4);
}

uint32_t Message::Word() {
    if (ReadAt + 4 > Bytes.size()) {
        Bad = true;
        // Skipping the leftover bytes makes later reads fail too: with 6 bytes, the second Word
        // finds 2, returns 0 and leaves ReadAt at 6.
        ReadAt = Bytes.size();
        return 0;
    }
    const unsigned char* b = Bytes.data() + ReadAt;
    ReadAt += 4;
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

void Message::PutUnsignedLong(uint64_t v) {
    PutWord(uint32_t(v >> 32));
    PutWord(uint32_t(v));
}

uint64_t Message::UnsignedLong() {
    const uint64_t high = Word();
    const uint64_t low = Word();
    return Bad ? 0 : high << 32 | low; // never half a value
}

void Message::PutFloat(float v) {
    uint32_t word;
    // The bit pattern is copied, not the value converted, so fractions, infinities and NaNs keep
    // their form.
    std::memcpy(&word, &v, 4);
    PutWord(word);
}

float Message::Float() {
    const uint32_t word = Word();
    float v;
    std::memcpy(&v, &word, 4);
    return v;
}

void Message::PutDouble(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    PutUnsignedLong(bits);
}

double Message::Double() {
    const uint64_t bits = UnsignedLong();
    double v;
    std::memcpy(&v, &bits, 8);
    return v;
}

uint8_t Message::Byte() {
    if (ReadAt >= Bytes.size()) {
        Bad = true;
        return 0;
    }
    return Bytes[ReadAt++];
}

void Message::PutFloats(const float* values, int count) {
    Bytes.reserve(Bytes.size() + size_t(count > 0 ? count : 0) * 4);
    for (int i = 0; i < count; ++i) PutFloat(values[i]);
}

void Message::Floats(float* values, int count) {
    for (int i = 0; i < count; ++i) values[i] = Float();
}

void Message::PutText(const std::string& text) {
    PutInt(int32_t(text.size()));
    Bytes.insert(Bytes.end(), text.begin(), text.end());
}

std::string Message::Text() {
    const int32_t length = Int();
    // The sign is tested first, since a negative length cast to size_t would become huge.
    if (length < 0 || ReadAt + size_t(length) > Bytes.size()) {
        Bad = true;
        ReadAt = Bytes.size();
        return std::string();
    }
    std::string text(reinterpret_cast<const char*>(Bytes.data() + ReadAt), size_t(length));
    ReadAt += size_t(length);
    return text;
}
