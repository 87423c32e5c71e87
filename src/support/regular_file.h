// Files that are read whole: only regular files. A device (/dev/zero), a pipe or a directory
// named where a table or a profile is expected would be read forever, or not at all.
#pragma once

#include <cstdio>
#include <string>

// fopen(path, mode) when `path` is a regular file; nullptr otherwise (errno EISDIR for a
// directory, EINVAL for anything else that is not a regular file).
FILE* OpenRegularFile(const std::string& path, const char* mode);
// The whole content of the regular file `path`; false when it is none or cannot be read.
bool ReadRegularFile(const std::string& path, std::string& content);
