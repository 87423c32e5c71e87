// A run that a sweep started says when its workers have simulated their last ion: the sweep
// then starts its next point while this one writes its reports, so no worker waits between
// points. The sweep hands the run a pipe's descriptor in ZORBEX_WORKERS_FREE_FD.
#pragma once

constexpr char kWorkersFreeVariable[] = "ZORBEX_WORKERS_FREE_FD";

// Writes one byte to the descriptor ZORBEX_WORKERS_FREE_FD names and closes it; nothing when the
// variable is not set (a run that no sweep started), or after the first call.
void TellWorkersFree();
