// The requests to stop a run, as signals bring them: SIGINT (Ctrl-C) asks the master to finish
// the current block's accounted ions and stop (a second one ends the process at once); SIGTERM
// and SIGHUP ask it to stop its slaves and its daemon and end (exit 143). The handlers only set
// flags; the master's loops ask for them here.
#pragma once

// Installs the interrupt handler and clears an earlier request; with `notice` the first
// interrupt says on standard output that the run winds down.
void WatchInterrupt(bool notice = true);
// Installs the handler of SIGTERM and SIGHUP.
void WatchTermination();
bool InterruptRequested();
bool TerminationRequested();
