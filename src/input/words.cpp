#include "input/words.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

bool WordStream::Open(const char* path, std::string& error) {
    words_.clear();
    next_ = 0;
    line_ = lastLine_ = 1;
    struct stat info;
    if (stat(path, &info) != 0) {
        error = std::strerror(errno);
        return false;
    }
    if (S_ISDIR(info.st_mode)) {
        error = "it is a directory, not a parameter file";
        return false;
    }
    if (!S_ISREG(info.st_mode)) {
        error = "it is not a regular file (a device, a pipe or a socket), not a parameter file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    // At most one byte more than the limit: a file that grows while read is still bounded.
    std::string content(size_t(kMaxParameterFileBytes) + 1, '\0');
    in.read(&content[0], std::streamsize(content.size()));
    if (in.bad()) {
        error = "it cannot be read";
        return false;
    }
    content.resize(size_t(in.gcount()));
    if (content.size() > size_t(kMaxParameterFileBytes)) {
        error = "it holds more than " + std::to_string(kMaxParameterFileBytes / 1024) +
                " KiB, more than any parameter file";
        return false;
    }
    OpenText(content);
    return true;
}

namespace {
// The Unicode spaces other than the ASCII blanks, as UTF-8, with their names.
struct WideSpace {
    const char* Bytes;
    const char* Name;
};
constexpr WideSpace kWideSpaces[] = {
    {"\xC2\xA0", "a no-break space (U+00A0)"},
    {"\xC2\x85", "a next-line character (U+0085)"},
    {"\xE1\x9A\x80", "an Ogham space (U+1680)"},
    {"\xE2\x80\x80", "an en quad (U+2000)"},
    {"\xE2\x80\x81", "an em quad (U+2001)"},
    {"\xE2\x80\x82", "an en space (U+2002)"},
    {"\xE2\x80\x83", "an em space (U+2003)"},
    {"\xE2\x80\x84", "a three-per-em space (U+2004)"},
    {"\xE2\x80\x85", "a four-per-em space (U+2005)"},
    {"\xE2\x80\x86", "a six-per-em space (U+2006)"},
    {"\xE2\x80\x87", "a figure space (U+2007)"},
    {"\xE2\x80\x88", "a punctuation space (U+2008)"},
    {"\xE2\x80\x89", "a thin space (U+2009)"},
    {"\xE2\x80\x8A", "a hair space (U+200A)"},
    {"\xE2\x80\x8B", "a zero-width space (U+200B)"},
    {"\xE2\x80\xA8", "a line separator (U+2028)"},
    {"\xE2\x80\xA9", "a paragraph separator (U+2029)"},
    {"\xE2\x80\xAF", "a narrow no-break space (U+202F)"},
    {"\xE2\x81\x9F", "a medium mathematical space (U+205F)"},
    {"\xE2\x81\xA0", "a word joiner (U+2060)"},
    {"\xE3\x80\x80", "an ideographic space (U+3000)"},
    {"\xEF\xBB\xBF", "a zero-width no-break space (U+FEFF)"},
};

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The line of `text` holding byte `at`, the `length` bytes there shown as `<shown>`, cut to
// about 60 characters around them.
std::string ShowLine(const std::string& text, size_t at, size_t length, const std::string& shown) {
    size_t begin = text.rfind('\n', at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    constexpr size_t kAround = 30;
    const size_t from = at - begin > kAround ? at - kAround : begin;
    const size_t to = end - (at + length) > kAround ? at + length + kAround : end;
    std::string line = (from > begin ? "..." : "") + text.substr(from, at - from) + "<" + shown +
                       ">" + text.substr(at + length, to - at - length) + (to < end ? "..." : "");
    // Other control bytes of the shown part as blanks, so that the line prints as one.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') c = ' ';
    return line;
}

// The length of the UTF-8 sequence that starts at `at` (1 for ASCII), 0 when it is not one.
size_t Utf8Length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    const size_t n = lead < 0x80                    ? 1
                     : lead >= 0xC2 && lead <= 0xDF ? 2
                     : lead >= 0xE0 && lead <= 0xEF ? 3
                     : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                    : 0;
    if (n == 0 || at + n > text.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return n;
}
} // namespace

TextFault FindTextFault(const std::string& text) {
    TextFault fault;
    int line = 1;
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\n') ++line;
        if (c < 0x80 && (IsBlank(char(c)) || (c >= 0x20 && c != 0x7F))) {
            ++i;
            continue;
        }
        char code[16];
        if (c < 0x80) { // a control byte
            std::snprintf(code, sizeof(code), "0x%02X", c);
            fault.Line = line;
            fault.What = c == 0 ? "a NUL byte" : std::string("a control byte (") + code + ")";
            fault.Shown = ShowLine(text, i, 1, c == 0 ? "NUL" : code);
            return fault;
        }
        const size_t n = Utf8Length(text, i);
        if (n == 0) { // not UTF-8: a Latin-1 byte, perhaps its no-break space
            if (c == 0xA0) {
                fault.Line = line;
                fault.What = "a no-break space (the Latin-1 byte 0xA0)";
                fault.Shown = ShowLine(text, i, 1, "0xA0");
                return fault;
            }
            ++i;
            continue;
        }
        for (const WideSpace& space : kWideSpaces)
            if (text.compare(i, n, space.Bytes) == 0) {
                fault.Line = line;
                fault.What = space.Name;
                const char* open = std::strchr(space.Name, '(');
                fault.Shown = ShowLine(text, i, n, std::string(open + 1, std::strlen(open) - 2));
                return fault;
            }
        i += n;
    }
    return fault;
}

bool LooksBinary(const std::string& text) {
    // UTF-16 (either order; UTF-32 little-endian starts alike); UTF-32 big-endian and any
    // UTF-16 text without a mark hold NUL bytes throughout.
    if (text.compare(0, 2, "\xFF\xFE") == 0 || text.compare(0, 2, "\xFE\xFF") == 0) return true;
    const size_t start = std::min<size_t>(text.size(), 4096);
    size_t nuls = 0;
    for (size_t i = 0; i < start; ++i) nuls += text[i] == '\0';
    return start > 0 && nuls * 10 >= start;
}

void WordStream::OpenText(const std::string& content) {
    words_.clear();
    next_ = 0;
    line_ = lastLine_ = 1;
    text_ = content;
    // Words are separated by the blanks of the stream word reader: space, tab, line end,
    // carriage return, vertical tab, form feed.
    const std::string& text = text_;
    int line = 1;
    // A UTF-8 byte-order mark (some editors write one) is no part of the first word.
    size_t i = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '\n') ++line;
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && !std::strchr(" \t\n\r\v\f", text[end]) && text[end] != '\0')
            ++end;
        if (end == i) { // a NUL byte: a separator like the blanks
            ++i;
            continue;
        }
        words_.push_back(Word{text.substr(i, end - i), line});
        i = end;
    }
    lastLine_ = line;
}

bool WordStream::Next(Word& word) {
    if (next_ >= words_.size()) {
        line_ = lastLine_;
        return false;
    }
    word = words_[next_++];
    line_ = word.Line;
    return true;
}

const Word* WordStream::Peek(size_t ahead) const {
    return next_ + ahead < words_.size() ? &words_[next_ + ahead] : nullptr;
}

bool ParseNumberWord(const std::string& word, double& value) {
    const char* p = word.c_str();
    if (*p == '+' || *p == '-') ++p;
    size_t digits = 0;
    while (*p >= '0' && *p <= '9') ++p, ++digits;
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') ++p, ++digits;
    }
    if (digits == 0) return false;
    if (*p == 'e' || *p == 'E') {
        ++p;
        if (*p == '+' || *p == '-') ++p;
        if (!(*p >= '0' && *p <= '9')) return false;
        while (*p >= '0' && *p <= '9') ++p;
    }
    if (*p != '\0') return false;
    // The stream parser converts with strtod too: the same value, to the last bit. A value
    // beyond the range of doubles ("1e400") is not taken as infinity.
    value = std::strtod(word.c_str(), nullptr);
    return std::isfinite(value);
}
