// One progress line on standard error when it is a terminal: ions done of the block, ions per
// second and time left, redrawn in place. The ion table keeps going to standard output: when
// both are the same terminal, the line is wiped before each row of the table and drawn again
// after it.
#pragma once

// Starts the line of block `number` with `total` ions (nothing happens off a terminal).
void ProgressStart(int number, int total);
// Before anything is written to standard output.
void ProgressBeforeOutput();
// Before a line of the master's on standard error (wipes the progress line; the next update
// draws it again below).
void ProgressBeforeMessage();
// After ion `done` was accounted.
void ProgressUpdate(unsigned done);
// Wipes the line at the end of the block.
void ProgressEnd();
