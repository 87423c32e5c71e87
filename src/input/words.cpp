#include "input/words.h"

#include <cerrno>
#include <cmath>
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
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = std::strerror(errno);
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) {
        error = "it cannot be read";
        return false;
    }
    OpenText(content.str());
    return true;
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
