// Words that look like a keyword but are not one ("Energy", "NumberOfImplant", "Tha:"): the
// reader skips them, as it skips all free text, and reports them so that a slip never passes
// silently.
#pragma once

#include <string>

#include "input/input.h"
#include "input/words.h"

// The keyword that the skipped word `word` resembles, or nullptr. `next` and `afterNext` are
// the words that follow it (nullptr at the end of the file). A word resembles a keyword when
//  - it is the keyword followed by characters that are not letters ("ENERGY=", "Tha:",
//    "ENERGY=10000"), in any case; or
//  - it equals the keyword ignoring case, or is within a small edit distance of a keyword of
//    4 or more characters (1 edit up to 7 characters, 2 from 8 on; case ignored), and the
//    words after it read as the start of that keyword's value (a number for numeric keywords,
//    On/Off/Yes/No/1/0 for switches, a bracket for texts, a symbol and a number for Atom;
//    an "=" or ":" between is allowed; the breaks NextLayer and NextSimulation, which take no
//    value, by their likeness alone). The value test keeps ordinary English in a description
//    ("the dose is", "amorphous silicon") quiet.
// `withValue` (when given) tells whether the word carries or is followed by a value of the
// keyword's kind ("ENERGY=10000", "Energy 5000", "Tha: 7", "Nextlayer"): the reader would skip
// a value the user meant to set, so such a near miss is an error unless reading is lenient.
const ParameterDescriptor* NearMiss(const std::vector<ParameterDescriptor>& keywords,
                                    const std::string& word, const Word* next,
                                    const Word* afterNext, bool* withValue = nullptr);

// Optimal string alignment distance (insertions, deletions, substitutions and transpositions of
// neighbours), case ignored.
int EditDistance(const std::string& a, const std::string& b);
