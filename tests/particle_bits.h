// The bits of every field of a particle, in the order of the field list, for comparisons that
// must not miss a field (padding is not part of a particle).
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "structure/particle_fields.h"

namespace zbxtest {

struct FieldBits {
    std::vector<uint64_t> all, travelling;
    template <class T>
    void Put(const T& value, bool travels) {
        uint64_t bits = 0;
        std::memcpy(&bits, &value, sizeof value);
        all.push_back(bits);
        if (travels) travelling.push_back(bits);
    }
    void Byte(const uint8_t& b) { Put(b, true); }
    void Double(const double& d) { Put(d, true); }
    void Int(const int& i) { Put(i, true); }
    void Short(const int16_t& s) { Put(s, true); }
    void Counter(const int& c) { Put(c, true); }
    void Kept(const double& d) { Put(d, false); }
};

inline FieldBits BitsOf(const Particle& p) {
    FieldBits bits;
    VisitParticleFields(p, bits);
    return bits;
}
// Every field equal, bit for bit.
inline bool SameParticle(const Particle& a, const Particle& b) {
    return BitsOf(a).all == BitsOf(b).all;
}

} // namespace zbxtest
