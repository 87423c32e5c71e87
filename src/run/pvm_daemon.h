// The PVM daemon of this user on this host, as the master uses it: found or started, checked
// to answer, and halted at the end of the run when a zorbex master started it and no other task
// uses it any more, whichever run ends last and however it ends.
#pragma once

// Connects to the daemon, starting one when there is none (exit 255 when that fails, or when
// PVM would refuse root). The daemon it starts is marked as zorbex's.
void EnsureDaemon();
// Whether the running daemon answers within `seconds` (asked from a child process, so that a
// stopped daemon cannot hang this one). True when no daemon runs.
bool DaemonAnswers(int seconds);
// Leaves PVM; halts the daemon when zorbex started it (this run or an earlier one that could
// not) and no other task is registered with it.
void LeavePvm();
