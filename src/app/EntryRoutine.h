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

// The environment variable that lengthens the web server's wait for its
// request mutex (2 s by default), read once at start. Only the program cases
// set it: a request that waits out the limit on a starved machine is refused
// as busy, while a case that counts every poll of twenty clients asks for its
// answers, however slowly they come.
inline constexpr char kWebRequestWaitVariable[] = "TESSARYN_WEB_REQUEST_WAIT_MS";

// The request mutex wait in ms: `setting` when it is a whole number from 1 to
// 3600000 (an hour), else `fallback`.
int webRequestWaitMs(const char* setting, int fallback);
