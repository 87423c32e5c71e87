#include "run/point_notice.h"

#include <cstdlib>
#include <unistd.h>

void TellWorkersFree() {
    static bool told = false;
    const char* fd = std::getenv(kWorkersFreeVariable);
    if (told || !fd || !*fd) return;
    told = true;
    const int descriptor = std::atoi(fd);
    if (descriptor <= 2) return; // never the standard streams
    const char byte = 1;
    ssize_t written = write(descriptor, &byte, 1);
    (void)written; // a sweep that has gone: nothing to tell
    close(descriptor);
}
