// Warnings: a value that is legal but probably not what the user meant. One line
// "# Warning: ..." on standard error, counted so that the end of the run can repeat the count.
#pragma once

void Warn(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Warnings given since the process started (or since the last reset).
int WarningCount();
void ResetWarnings();
