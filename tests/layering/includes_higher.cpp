// Compiled with the structure folder's view of the sources: a header of a higher folder (the
// engine) must not be found, so that an upward include fails the build.
#include "engine/block.h"

int main() {
    return 0;
}
