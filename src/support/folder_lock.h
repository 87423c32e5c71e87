// One run writes into an output folder at a time: the master holds an advisory lock on a file
// of the folder (".lock", holding its process number) until it ends, however it ends (the
// system releases the lock with the process). A second run on the same folder finds it held.
#pragma once

#include <string>

constexpr char kFolderLockName[] = ".lock";

// Takes the lock of `folder` for the rest of this process. False when another process holds
// it (`holder` gets its process number, or "?"), or when the lock file cannot be made (`holder`
// empty, errno set).
bool LockFolder(const std::string& folder, std::string& holder);
