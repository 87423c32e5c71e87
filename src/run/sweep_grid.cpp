/*
 * Turns the --set texts of a sweep into its runs. ParseAxis makes one axis of each text,
 * GridPoints combines the axes into points of value indexes, SetAxisLines writes such a point into
 * the base parameter text, and PointKey hashes that text into the name its results are cached
 * under. The functions share no state. Bad input comes back as false with the reason in `why`.
 */
#include "run/sweep_grid.h"

#include <cctype>
#include <cstdio>
#include <sstream>

namespace {
std::string Trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::vector<std::string> Words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool SameWord(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return true;
}

// Whether `line` starts with the words of `key`.
bool LineSets(const std::string& line, const std::vector<std::string>& key) {
    // Whole words are compared, so the key "Energy" finds "energy  5 keV" but not "EnergyLoss 5",
    // and the number of blanks between words does not matter.
    const std::vector<std::string> words = Words(line);
    if (words.size() < key.size()) return false;
    for (size_t i = 0; i < key.size(); ++i)
        if (!SameWord(words[i], key[i])) return false;
    return true;
}
} // namespace

bool ParseAxis(const std::string& text, SweepAxis& axis, std::string& why) {
    axis = SweepAxis();
    const size_t equals = text.find('=');
    if (equals == std::string::npos) {
        why = "--set \"" + text + "\": KEY=V1,V2,... [UNIT] expected (e.g. \"Energy=1,2,5 keV\")";
        return false;
    }
    axis.Key = Trimmed(text.substr(0, equals));
    std::vector<std::string> rest = Words(text.substr(equals + 1));
    if (axis.Key.empty() || rest.empty()) {
        why = "--set \"" + text + "\": a key and at least one value are needed";
        return false;
    }
    // The values are the first word (no blanks after the commas) or, written with blanks
    // ("1, 2, 5 keV"), every word that ends in a comma and the one after.
    std::string list = rest[0];
    // For "1, 2, 5 keV" the words are "1,", "2,", "5" and "keV": the list grows to "1,2,5" and
    // stops, as "5" has no comma at its end, which leaves "keV" as the unit.
    size_t used = 1;
    while (!list.empty() && list.back() == ',' && used < rest.size()) list += rest[used++];
    for (size_t i = used; i < rest.size(); ++i)
        axis.Unit += (axis.Unit.empty() ? "" : " ") + rest[i];
    std::string value;
    std::istringstream values(list);
    while (std::getline(values, value, ',')) {
        if (value.empty()) {
            why = "--set \"" + text + "\": an empty value in the list";
            return false;
        }
        // Values are compared as text: "1" and "1.0" count as two values and give two points.
        for (const std::string& seen : axis.Values)
            if (seen == value) {
                why = "--set \"" + text + "\": the value " + value + " twice";
                return false;
            }
        axis.Values.push_back(value);
    }
    // getline gives no empty piece after a last comma, so "1,2," passes the loop and has to be
    // caught here.
    if (axis.Values.empty() || list.back() == ',') {
        why = "--set \"" + text + "\": an empty value in the list";
        return false;
    }
    return true;
}

std::vector<std::vector<size_t>> GridPoints(const std::vector<SweepAxis>& axes) {
    // The single empty point is the seed each axis multiplies: 2 values and then 3 give 1, 2 and 6
    // points, in the order {0,0}, {0,1}, {0,2}, {1,0} and so on. Without axes that one empty point
    // remains.
    std::vector<std::vector<size_t>> points(1);
    for (const SweepAxis& axis : axes) {
        std::vector<std::vector<size_t>> next;
        for (const std::vector<size_t>& p : points)
            for (size_t v = 0; v < axis.Values.size(); ++v) {
                next.push_back(p);
                next.back().push_back(v);
            }
        points.swap(next);
    }
    return points;
}

std::string AxisSetting(const SweepAxis& axis, const std::string& value) {
    return value + (axis.Unit.empty() ? "" : " " + axis.Unit);
}

bool SetAxisLines(const std::string& text, const std::vector<SweepAxis>& axes,
                  const std::vector<size_t>& point, std::string& out, std::string& why) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::vector<std::string> added;
    for (size_t a = 0; a < axes.size(); ++a) {
        const std::vector<std::string> key = Words(axes[a].Key);
        const std::string setting =
            axes[a].Key + " " + AxisSetting(axes[a], axes[a].Values[point[a]]);
        int found = 0;
        for (std::string& line : lines)
            if (LineSets(line, key)) {
                // The whole line is replaced, with whatever followed the old value on it.
                line = setting;
                ++found;
            }
        if (found > 1) {
            why = "--set " + axes[a].Key + ": the file sets it on " + std::to_string(found) +
                  " lines (a sweep sets a key that one line of the file gives, or none)";
            return false;
        }
        // Kept apart from `lines`, so that the search for a later axis does not meet a line added
        // here.
        if (found == 0) added.push_back(setting);
    }
    out.clear();
    // Each line gets its newline back, also a last one that had none, so an added setting starts
    // on its own line.
    for (const std::string& line : lines) out += line + "\n";
    for (const std::string& line : added) out += line + "\n";
    return true;
}

std::string PointKey(const std::string& text, const std::vector<std::string>& runOptions,
                     const std::string& program) {
    // The recipe is part of the cache: a change to what goes in, its order or the hash gives every
    // point another folder, and results already there are no longer found.
    std::string inputs = program + "\n";
    for (size_t i = 0; i < runOptions.size(); ++i) {
        const std::string& o = runOptions[i];
        // The number of workers is left out: -j N, -jN, --jobs N, --jobs=N.
        if (o == "-j" || o == "--jobs") {
            // The number is a separate argument here and must be skipped with its option, or it
            // would enter the key.
            ++i;
            continue;
        }
        if (o.compare(0, 2, "-j") == 0 || o.compare(0, 7, "--jobs=") == 0) continue;
        inputs += o + "\n";
    }
    inputs += text;
    // FNV-1a over bytes, then a 64-bit finalizer (MurmurHash3's fmix64) so that every input
    // bit reaches every bit of the key.
    uint64_t h = 14695981039346656037ull;
    for (unsigned char c : inputs) h = (h ^ c) * 1099511628211ull;
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    // 16 hex digits, zeros in front included, and the terminator.
    char key[17];
    std::snprintf(key, sizeof(key), "%016llx", (unsigned long long)h);
    return key;
}
