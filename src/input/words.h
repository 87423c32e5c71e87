// The words of a parameter file, each with the number of the line it is on, and the syntax of a
// number word.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Word {
    std::string Text;
    int Line = 0; // 1-based
};

class WordStream {
public:
    // Reads the whole file; false when it cannot be opened or read (`error` says why).
    bool Open(const char* path, std::string& error);
    // The words of `text`, as if it were the file's content.
    void OpenText(const std::string& text);
    // The content the words come from.
    const std::string& Text() const { return text_; }
    // The next word, or false at the end of the file.
    bool Next(Word& word);
    // The word `ahead` places after the last one taken, or nullptr past the end.
    const Word* Peek(size_t ahead = 0) const;
    // The line of the last word taken (the last line of the file once all are taken).
    int Line() const { return line_; }

private:
    std::string text_;
    std::vector<Word> words_;
    size_t next_ = 0;
    int line_ = 1;
    int lastLine_ = 1;
};

// A decimal number as a whole word: optional sign, digits with an optional point, optional
// exponent ("10", "-2.5", ".5", "1e3", "2.5E-3"). Words such as "10keV", "5,0", "inf", "nan" or
// "0x10" are not numbers. The value is the one the stream number parser gives.
bool ParseNumberWord(const std::string& word, double& value);
