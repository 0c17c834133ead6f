/* Preloaded into the program by the held audio library runs: the audio
 * library's initialisation never returns, as when the sound server it talks
 * to has stopped answering. Every other call goes to the real library. */
#include <portaudio.h>
#include <unistd.h>

PaError Pa_Initialize(void) {
  for (;;) pause();
}
