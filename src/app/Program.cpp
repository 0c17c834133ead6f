#include "app/Program.h"

#include <portaudio.h>

#include <cstdio>

#include "app/Version.h"

int runProgram() {
  std::printf("This is Tessaryn %s/build %s.\n", kTessarynVersion, kTessarynBuild);
  std::printf("%s\n\n", Pa_GetVersionText());
  std::fflush(stdout);
  return 0;
}
