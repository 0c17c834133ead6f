#pragma once

// The whole program behind main(): returns the process exit code.
int runProgram();
