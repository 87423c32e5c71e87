/*
 * Writes and reads vectors as text; the output's brackets and commas keep it from being read back
 * here.
 */
#include "support/vector.h"

#include <iomanip>
#include <iostream>

std::ostream& operator<<(std::ostream& os, const Vector& v) {
    os << "( " << std::setw(9) << v.x << ", " << std::setw(9) << v.y << ", " << std::setw(9) << v.z
       << " )";
    return os;
}

std::istream& operator>>(std::istream& is, Vector& v) {
    return is >> v.x >> v.y >> v.z;
}
