// Console conventions: progress lines start with "# "; steps are marked at column 70. Colour and
// screen-control codes go only to a terminal, and never with NO_COLOR set or TERM=dumb, so that
// a console saved to a file or read by a script holds plain text.
#pragma once

#include <iosfwd>

// Whether codes may go to `os` (standard output or error on a terminal, as above).
bool Decorated(const std::ostream& os);
// 1 decorates every stream, 0 none (an MPI master, the tests), -1 (the start) as above.
void OverrideDecoration(int mode);

enum class Style { Blue, Red, Green, Bold, Reset, Column70, ClearScreen };
// Writes the code of `style` when `os` is decorated, nothing otherwise.
std::ostream& operator<<(std::ostream& os, Style style);

// " CORRECT" at column 70 in bold green (the word alone when not decorated).
std::ostream& Correct(std::ostream& os);
// " ERROR" at column 70 in bold red (the word alone when not decorated).
std::ostream& Failed(std::ostream& os);
