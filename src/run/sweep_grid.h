// The grid of a sweep: its axes as the command line gives them ("Energy=1,2,5 keV"), its points
// (one value per axis), each point's parameter text (the base file with the axes' lines set) and
// the key its results are cached under.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SweepAxis {
    std::string Key; // the leading words of the line it sets: "Energy", "Layer SiO2"
    std::vector<std::string> Values; // "1", "2", "5"
    std::string Unit;                // "keV"; empty for a bare number or word
};

// Reads "KEY=V1,V2,... [UNIT]"; false with the reason (naming the text) otherwise.
bool ParseAxis(const std::string& text, SweepAxis& axis, std::string& why);

// The points of the grid, each the index of its value on every axis: the first axis slowest,
// the last fastest.
std::vector<std::vector<size_t>> GridPoints(const std::vector<SweepAxis>& axes);

// "VALUE UNIT" (or "VALUE"): `value` of `axis` with its unit.
std::string AxisSetting(const SweepAxis& axis, const std::string& value);

// `text` (a parameter file) with the line of each axis set to "KEY VALUE UNIT": the one line
// whose leading words are the key's (letters' case aside) is replaced, a key on no line is
// added at the end. False, with the reason, for a key on more than one line (a file of several
// blocks: which one the sweep sets would be a guess).
bool SetAxisLines(const std::string& text, const std::vector<SweepAxis>& axes,
                  const std::vector<size_t>& point, std::string& out, std::string& why);

// The cache key of a point (16 hex digits): its parameter text, the program that runs it (its
// version and a checksum of its executable: another build may give other numbers) and the
// options its run takes (other than the number of workers, which does not change the files of
// numbered ions).
std::string PointKey(const std::string& text, const std::vector<std::string>& runOptions,
                     const std::string& program);
