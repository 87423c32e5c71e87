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

// The largest parameter file read (bytes): a longer one is surely not a parameter file.
constexpr long kMaxParameterFileBytes = 1 << 20;

// Where a parameter text holds a byte that no parameter file should: a control byte (NUL
// included) other than the blanks, or a space that is not a plain blank (a no-break space and
// the other Unicode spaces, in UTF-8 or as the Latin-1 byte 0xA0). Such a byte splits or glues
// words unseen ("100<NUL>00" read as 100), so it is refused rather than read.
struct TextFault {
    int Line = 0;      // 1-based; 0: none
    std::string What;  // "a NUL byte", "a no-break space (U+00A0)"
    std::string Shown; // the line, the byte shown as <...>, cut to a readable length
};
// The first such byte of `text` (Line 0 when there is none). A UTF-8 byte-order mark at the
// start is allowed.
TextFault FindTextFault(const std::string& text);
// Whether `text` is not text at all: a UTF-16 or UTF-32 byte-order mark, or NUL bytes in
// every tenth byte or more of its start (a UTF-16 file, a binary file).
bool LooksBinary(const std::string& text);

class WordStream {
public:
    // Reads the whole file; false when it cannot be opened or read, is not a regular file, or
    // is longer than kMaxParameterFileBytes (`error` says why).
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
