// Prints the audio library's version text, for comparison with the banner.
#include <portaudio.h>

#include <cstdio>

int main() {
  std::printf("%s\n", Pa_GetVersionText());
  return 0;
}
