#pragma once

class ShellSystem;

// The whole program behind main(), which only blocks the shutdown signals
// first: builds the root objects, runs the worker and the message loop, and
// returns 0 however the program ends.
int entryRoutine();

// The entry routine's steps over the given system.
int runEntryRoutine(ShellSystem& system);
