#include "input/near_miss.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {
std::string Lower(const std::string& s) {
    std::string out = s;
    for (char& c : out) c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool IsLetter(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) != 0;
}

bool IsNumber(const Word* w) {
    double ignored;
    return w != nullptr && ParseNumberWord(w->Text, ignored);
}

bool IsSwitchWord(const Word* w) {
    if (w == nullptr) return false;
    const std::string s = Lower(w->Text);
    return s == "on" || s == "off" || s == "yes" || s == "no" || s == "1" || s == "0";
}

bool IsAssignment(const Word* w) {
    return w != nullptr && (w->Text == "=" || w->Text == ":");
}

// Whether the words after a skipped word read as the start of the keyword's value.
bool ValueFollows(const ParameterDescriptor& d, const std::string& word, const Word* next,
                  const Word* afterNext) {
    const Word* value = IsAssignment(next) ? afterNext : next;
    switch (d.Kind) {
    case ValueKind::Integer:
    case ValueKind::Real:
    case ValueKind::Vector:
    case ValueKind::RepeatList:
    case ValueKind::ZeroList:
    case ValueKind::IntegerList:
    case ValueKind::BasisSite:
    case ValueKind::BasisSiteFull:
    case ValueKind::PairEntry:
        return IsNumber(value);
    case ValueKind::Boolean:
        return IsSwitchWord(value);
    case ValueKind::Text:
        return (!word.empty() && word.back() == '[') ||
               (next != nullptr && !next->Text.empty() && next->Text[0] == '[');
    case ValueKind::Species:
        return next != nullptr && !next->Text.empty() && IsLetter(next->Text[0]) &&
               IsNumber(afterNext);
    case ValueKind::LayerBreak:
    case ValueKind::SimulationBreak:
        return true; // no value: the likeness alone
    }
    return false;
}
} // namespace

int EditDistance(const std::string& a0, const std::string& b0) {
    const std::string a = Lower(a0), b = Lower(b0);
    const size_t n = a.size(), m = b.size();
    std::vector<std::vector<int>> d(n + 1, std::vector<int>(m + 1, 0));
    for (size_t i = 0; i <= n; ++i) d[i][0] = int(i);
    for (size_t j = 0; j <= m; ++j) d[0][j] = int(j);
    for (size_t i = 1; i <= n; ++i)
        for (size_t j = 1; j <= m; ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[n][m];
}

const ParameterDescriptor* NearMiss(const std::vector<ParameterDescriptor>& keywords,
                                    const std::string& word, const Word* next,
                                    const Word* afterNext, bool* withValue) {
    const std::string lower = Lower(word);
    const ParameterDescriptor* best = nullptr;
    int bestScore = 1 << 30;
    bool bestWithValue = false;
    for (const ParameterDescriptor& d : keywords) {
        const std::string name = d.Name;
        const std::string lowerName = Lower(name);
        // A keyword with characters stuck to it that cannot belong to a word: "ENERGY=10000".
        // The longest such keyword wins ("Seed12" is Seed1 with a 2, not Seed with 12).
        if (lower.size() > lowerName.size() && lower.compare(0, lowerName.size(), lowerName) == 0 &&
            !IsLetter(word[name.size()])) {
            const int score = -int(name.size());
            if (score < bestScore) {
                best = &d;
                bestScore = score;
                // The value stuck to the word ("ENERGY=10000"), or after it ("Tha: 7").
                std::string rest = word.substr(name.size());
                if (!rest.empty() && (rest[0] == '=' || rest[0] == ':')) rest.erase(0, 1);
                const Word stuck{rest, 0};
                bestWithValue = rest.empty() ? ValueFollows(d, name, next, afterNext)
                                             : ValueFollows(d, name, &stuck, next);
            }
            continue;
        }
        // A text keyword written without its bracket: with the bracket after it ("Text [ a ]")
        // as any near word with a value; with a bare word ("Stopping None") a warning, as its
        // value cannot be told from a line of prose.
        if (d.Kind == ValueKind::Text && name.back() == '[' &&
            word == name.substr(0, name.size() - 1)) {
            if (best == nullptr || bestScore > 0) {
                best = &d;
                bestScore = 0;
                bestWithValue = ValueFollows(d, word, next, afterNext);
            }
            continue;
        }
        int distance;
        if (lower == lowerName) {
            distance = 0;
        } else {
            const size_t letters = name.size() - (name.back() == '[' ? 1 : 0);
            // A keyword without a value has nothing to confirm a likeness: only long ones.
            const bool valueless =
                d.Kind == ValueKind::LayerBreak || d.Kind == ValueKind::SimulationBreak;
            if (letters < (valueless ? 8u : 4u)) continue;
            const int allowed = letters <= 7 ? 1 : 2;
            const size_t gap = lower.size() > name.size() ? lower.size() - name.size()
                                                          : name.size() - lower.size();
            if (gap > size_t(allowed)) continue;
            distance = EditDistance(word, name);
            if (distance > allowed) continue;
        }
        if (!ValueFollows(d, word, next, afterNext)) continue;
        if (distance < bestScore) {
            best = &d;
            bestScore = distance;
            bestWithValue = true;
        }
    }
    if (withValue) *withValue = bestWithValue;
    return best;
}
