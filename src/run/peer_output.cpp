#include <cstdio>
#include <deque>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "run/link_backend.h"
#include "run/progress.h"
#include "support/cache_stamp.h"

namespace {
struct SlaveOutput {
    std::string partial;
    std::deque<std::string> lines;
};
std::map<int, SlaveOutput> outputs;
constexpr size_t kKeptLines = 12;
std::set<std::string> cacheNotices; // shown already (every slave reads the same tables)

// "[t40002]" for a PVM task, "[2]" for a local worker.
std::string PeerLabel(int peer, bool pvm) {
    char label[24];
    std::snprintf(label, sizeof(label), pvm ? "[t%x]" : "[%d]", peer);
    return label;
}
} // namespace

// A cache file a slave finds unusable is said at once: the slave computes that table again
// before its ions.
void KeepOutput(int peer, const std::string& bytes, bool pvm) {
    SlaveOutput& out = outputs[peer];
    out.partial += bytes;
    size_t end;
    constexpr size_t kEnding = sizeof(kCacheNotUsed) - 1;
    while ((end = out.partial.find('\n')) != std::string::npos) {
        out.lines.push_back(out.partial.substr(0, end));
        out.partial.erase(0, end + 1);
        const std::string& line = out.lines.back();
        if (line.size() > kEnding &&
            line.compare(line.size() - kEnding, kEnding, kCacheNotUsed) == 0 &&
            cacheNotices.insert(line).second) {
            ProgressBeforeMessage();
            std::cerr << "#   " << PeerLabel(peer, pvm) << " " << line << std::endl;
        }
        if (out.lines.size() > kKeptLines) out.lines.pop_front();
    }
}

void ShowKeptOutput(int peer, bool pvm) {
    SlaveOutput& out = outputs[peer];
    if (!out.partial.empty()) out.lines.push_back(out.partial);
    for (const std::string& line : out.lines)
        std::cerr << "#   " << PeerLabel(peer, pvm) << " " << line << "\n";
    out.lines.clear();
    out.partial.clear();
    std::cerr.flush();
}
