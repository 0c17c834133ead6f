#pragma once

class ShellSystem;

// The whole program behind main(), which only blocks the shutdown signals
// first: builds the root objects, runs the worker and the message loop, and
// returns 0 however the program ends.
int entryRoutine();

// The entry routine's steps over the given system.
int runEntryRoutine(ShellSystem& system);

// The environment variable that overrides the overdue shutdown's limit, read
// once at start. Only the black-box cases set it: a case that asks for the
// orderly end must not lose it to the limit on a machine slow enough that
// start-up and shutdown together outlast it, while the operator's program
// keeps its last resort against a library that never returns.
inline constexpr char kShutdownOverdueVariable[] = "TESSARYN_SHUTDOWN_OVERDUE_SECONDS";

// The overdue shutdown's limit in seconds: `setting` when it is a positive
// number, else (missing, empty, not a number, zero or less) the build's
// default of 8 s times its deadline scale.
double shutdownOverdueSeconds(const char* setting);
