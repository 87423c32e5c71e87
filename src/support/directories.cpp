#include "support/directories.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {
bool IsFolder(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsFile(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Makes `folder` and its missing parents; false with errno when it cannot.
bool MakeFolders(const std::string& folder) {
    for (size_t at = 1; at <= folder.size(); ++at) {
        if (at < folder.size() && folder[at] != '/') continue;
        const std::string part = folder.substr(0, at);
        if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    return IsFolder(folder);
}

// The user's cache folder `sub` ("tables", "edt"), made when missing; "./" when there is no home
// or it cannot be made (said once).
std::string DefaultFolder(const char* variable, const char* sub) {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home && home[0])
        base = std::string(home) + "/.cache";
    if (base.empty()) return "./";
    const std::string folder = base + "/zorbex/" + sub + "/";
    if (MakeFolders(folder.substr(0, folder.size() - 1))) return folder;
    std::cerr << "# " << variable << " is not set and " << folder << " cannot be made ("
              << std::strerror(errno) << "): the tables go to the current folder" << std::endl;
    return "./";
}

// What a variable resolved to, kept for the process.
struct Resolved {
    std::string Held;    // the prefix returned
    std::string Said;    // the folder last said to be used for a value without its "/"
    std::string Default; // the user's cache folder, once made
};

// The prefix of variable `name`, or of the cache folder `sub` when it is unset.
const char* Prefix(const char* name, const char* sub, Resolved& r) {
    const char* value = std::getenv(name);
    if (value == nullptr || value[0] == '\0') {
        if (r.Default.empty()) r.Default = DefaultFolder(name, sub);
        r.Held = r.Default;
        return r.Held.c_str();
    }
    r.Held = value;
    if (r.Held.back() != '/' && IsFolder(r.Held)) {
        r.Held += '/';
        if (r.Said != r.Held) {
            std::cerr << "# " << name << "=" << value << " names a folder: its files are " << r.Held
                      << "..." << std::endl;
            r.Said = r.Held;
        }
    }
    return r.Held.c_str();
}

// The folder of the running executable ("" when unknown).
std::string ExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return "";
    path[n] = '\0';
    std::string folder = path;
    return folder.substr(0, folder.rfind('/'));
}
} // namespace

const char* TableDirectory() {
    static Resolved resolved;
    return Prefix("TABLES3DDIR", "tables", resolved);
}

const char* DensityDirectory() {
    static Resolved resolved;
    return Prefix("EDTDIR", "edt", resolved);
}

std::vector<std::string> ShippedDataFolders() {
    std::vector<std::string> folders;
    const std::string exe = ExecutableFolder();
    if (!exe.empty()) {
        folders.push_back(exe + "/../share/zorbex/"); // installed: <prefix>/bin/zorbex
        folders.push_back(exe + "/../data/");         // built in <source>/build*/
    }
#ifdef ZORBEX_SOURCE_DATA
    folders.push_back(ZORBEX_SOURCE_DATA "/"); // built elsewhere from <source>
#endif
    return folders;
}

std::string ShippedDataPath(const std::string& name, std::string* searched) {
    const std::vector<std::string> folders = ShippedDataFolders();
    for (const std::string& folder : folders)
        if (IsFile(folder + name)) return folder + name;
    if (searched) {
        searched->clear();
        const std::string sub = name.substr(0, name.rfind('/') + 1); // "radial/", or ""
        for (const std::string& folder : folders)
            *searched += (searched->empty() ? "" : ", ") + folder + sub;
    }
    return "";
}

std::string RadialTablePath(const std::string& name, std::string* searched) {
    const std::string own = std::string(DensityDirectory()) + name;
    if (IsFile(own)) return own;
    std::string shippedIn;
    const std::string shipped = ShippedDataPath("radial/" + name, &shippedIn);
    if (!shipped.empty()) return shipped;
    if (searched) *searched = std::string(DensityDirectory()) + ", " + shippedIn;
    return own;
}
