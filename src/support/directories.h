// The folders of the physics tables: TABLES3DDIR (nuclear and stopping tables, screening files)
// and EDTDIR (computed 3-D electron densities, and radial densities of one's own). Each is a
// prefix glued to file names as given; a value that names an existing folder without its
// closing "/" is used as that folder, and said once on standard error. Unset, each is a folder
// of the user's cache ($XDG_CACHE_HOME/zorbex/, else ~/.cache/zorbex/: tables/ and edt/),
// created when missing ("./" when it cannot be).
#pragma once

#include <string>

const char* TableDirectory();
const char* DensityDirectory();

// Where the radial density table `name` (N14.den) is read from: EDTDIR when it holds one (a
// table of one's own wins), else the radial tables shipped with the program, found beside the
// executable: <prefix>/share/zorbex/radial/ of an installed one, <source>/data/radial/ of one
// built in the source tree (or where the build was configured from). `searched` gets the
// folders looked in, for a message when none holds it (the path returned is then EDTDIR's).
std::string RadialTablePath(const std::string& name, std::string* searched = nullptr);

// The data shipped with the program (radial densities, the element table, the material library)
// are found as the radial tables are: `name` relative to <prefix>/share/zorbex/ or
// <source>/data/. "" when none holds it (`searched` gets the folders looked in).
std::string ShippedDataPath(const std::string& name, std::string* searched = nullptr);
