// The files PVM keeps in PVM_TMP (default /tmp): those of tasks and daemons that no longer run
// are removed before a process's first PVM call; and PVM's error texts.
#pragma once

#include <string>

// Removes the files PVM left for tasks of this user that no longer run, and the daemon file
// of a daemon that was killed (see pvm_files.cpp); called before the process's first PVM call.
void RemoveStalePvmFiles();
// Whether this user's PVM daemon runs on this host (its file, pvmd.<uid>, exists).
bool PvmDaemonRunning();
// That file: PVM_TMP (default /tmp) and pvmd.<uid>.
std::string PvmDaemonFile();

// A readable text for a PVM error code.
const char* PvmErrorText(int code);
