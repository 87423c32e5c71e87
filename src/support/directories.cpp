#include "support/directories.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <sys/stat.h>

namespace {
// The prefix of variable `name`; `held` keeps it (and what was last said about it).
const char* Prefix(const char* name, std::string& held, std::string& said) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') {
        held = "./";
        return held.c_str();
    }
    held = value;
    struct stat info;
    if (held.back() != '/' && stat(value, &info) == 0 && S_ISDIR(info.st_mode)) {
        held += '/';
        if (said != held) {
            std::cerr << "# " << name << "=" << value << " names a folder: its files are " << held
                      << "..." << std::endl;
            said = held;
        }
    }
    return held.c_str();
}
} // namespace

const char* TableDirectory() {
    static std::string held, said;
    return Prefix("TABLES3DDIR", held, said);
}

const char* DensityDirectory() {
    static std::string held, said;
    return Prefix("EDTDIR", held, said);
}
