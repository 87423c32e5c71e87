// Console conventions: progress lines start with "# "; steps are marked at column 70.
#pragma once

// ESC[70G, green, bold, " CORRECT", reset.
constexpr char kCorrectMarker[] = "\x1b[70G\x1b[32m\x1b[1m CORRECT\x1b[0m";
// ESC[70G, red, bold, " ERROR", reset.
constexpr char kErrorMarker[] = "\x1b[70G\x1b[31m\x1b[1m ERROR\x1b[0m";
