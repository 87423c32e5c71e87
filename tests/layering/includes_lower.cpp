// Compiled with the structure folder's view of the sources: a header of a lower folder is seen.
#include "density/edt3d.h"
#include "support/vector.h"

int main() {
    return 0;
}
