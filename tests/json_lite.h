// A small JSON reader for the tests: parses a whole text (false on any syntax error) into a
// flat map from paths ("blocks.0.species.1.Rp_nm") to the values' text (strings unquoted,
// null as "null").
#pragma once

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

namespace zbxtest {

// A recursive descent reader: Value calls itself for nested elements and moves the shared position
// i_ forward, so the helpers must be called in the order of the text. Just the leaves are stored,
// and an empty object or array leaves no entry.
class JsonLite {
public:
    // A repeated key overwrites the earlier value, and a text that is a single scalar is stored
    // under the empty path.
    std::map<std::string, std::string> values;

    // Can be called again on the same object, as the state is reset first. Anything but white
    // space after the value makes it fail, and after a failure values still holds what was read up
    // to there.
    bool Parse(const std::string& text) {
        s_ = text;
        i_ = 0;
        values.clear();
        if (!Value("")) return false;
        Blank();
        return i_ == s_.size();
    }
    // A missing path gives NaN, which fails any equality or nearness check. A value that does not
    // start like a number, such as null, makes std::stod throw.
    double Number(const std::string& path) const {
        auto it = values.find(path);
        return it == values.end() ? std::nan("") : std::stod(it->second);
    }

private:
    std::string s_;
    size_t i_ = 0;

    void Blank() {
        while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    }
    // Leaves the position alone when the word does not match, so the callers can try one word
    // after another. Value has already checked that i_ is inside the text; compare throws for a
    // position past the end.
    bool Literal(const char* word) {
        const std::string w = word;
        if (s_.compare(i_, w.size(), w) != 0) return false;
        i_ += w.size();
        return true;
    }
    bool String(std::string& out) {
        if (i_ >= s_.size() || s_[i_] != '"') return false;
        for (++i_; i_ < s_.size(); ++i_) {
            if (s_[i_] == '"') {
                ++i_;
                return true;
            }
            if (s_[i_] == '\\') {
                // Steps over the backslash so that an escaped quote is taken as a character and
                // does not end the string.
                if (++i_ >= s_.size()) return false;
                if (s_[i_] == 'u') {
                    // Moves from the u to the last of the four digits, and the loop's own step
                    // then leaves it. The character is not decoded; one question mark stands for
                    // it.
                    i_ += 4;
                    out += '?';
                    continue;
                }
            }
            out += s_[i_];
        }
        return false;
    }
    bool Value(const std::string& path) {
        Blank();
        if (i_ >= s_.size()) return false;
        const char c = s_[i_];
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++i_;
            Blank();
            // An empty container is handled before the loop, which expects an element on each
            // pass. For the same reason a comma before the closing bracket, as in [1,], is an
            // error.
            if (i_ < s_.size() && s_[i_] == close) {
                ++i_;
                return true;
            }
            for (int n = 0;; ++n) {
                std::string key = std::to_string(n);
                if (c == '{') {
                    Blank();
                    key.clear();
                    if (!String(key)) return false;
                    Blank();
                    if (i_ >= s_.size() || s_[i_++] != ':') return false;
                }
                // The path grows by one part per level: {"a":[1,{"b":2}]} gives "a.0" = 1 and
                // "a.1.b" = 2.
                if (!Value(path.empty() ? key : path + "." + key)) return false;
                Blank();
                if (i_ >= s_.size()) return false;
                if (s_[i_] == ',') {
                    ++i_;
                    continue;
                }
                if (s_[i_++] != close) return false;
                return true;
            }
        }
        std::string text;
        if (c == '"') {
            if (!String(text)) return false;
        } else if (Literal("null")) {
            text = "null";
        } else if (Literal("true")) {
            text = "true";
        } else if (Literal("false")) {
            text = "false";
        } else {
            const size_t start = i_;
            while (i_ < s_.size() && std::strchr("+-0123456789.eE", s_[i_])) ++i_;
            if (i_ == start) return false;
            text = s_.substr(start, i_ - start);
            char* end = nullptr;
            // The scan above accepts any mix of number characters, so strtod decides whether they
            // form one number: for "1-2" it stops at the minus sign and the text is refused. The
            // original spelling is what gets stored.
            std::strtod(text.c_str(), &end);
            if (*end != '\0') return false;
        }
        values[path] = text;
        return true;
    }
};

} // namespace zbxtest
