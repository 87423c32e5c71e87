// The folders of the physics tables, from the environment: TABLES3DDIR (nuclear and stopping
// tables, screening files) and EDTDIR (radial and 3-D electron densities). Each is a prefix
// glued to file names as given ("./" when unset); a value that names an existing folder
// without its closing "/" is used as that folder, and said once on standard error.
#pragma once

const char* TableDirectory();
const char* DensityDirectory();
