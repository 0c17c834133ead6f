/*
 * Implements the PortAudio backend interface by passing each call unchanged to the PortAudio
 * function of the same name, returning the library's result codes and pointers as they come. The
 * one addition is in initialize, which arms the platform's JACK teardown guard before every
 * Pa_Initialize, including each re-initialisation the wrapper asks for.
 */
#include "audio/RealPortaudioBackend.h"

#include "platform/JackTeardownGuard.h"

PaError RealPortaudioBackend::initialize() {
  // A JACK server that goes away must not end the process at the next terminate.
  Platform::useJackTeardownGuard();
  return Pa_Initialize();
}
// Each successful initialize must be matched by one terminate, and the device and host API info
// pointers returned below stop being valid once it runs.
PaError RealPortaudioBackend::terminate() { return Pa_Terminate(); }
// Returns a negative PaError instead of a count when the library is not initialised; the list
// builders treat any count below one as no devices.
PaDeviceIndex RealPortaudioBackend::getDeviceCount() { return Pa_GetDeviceCount(); }
const PaDeviceInfo* RealPortaudioBackend::getDeviceInfo(PaDeviceIndex device) { return Pa_GetDeviceInfo(device); }
const PaHostApiInfo* RealPortaudioBackend::getHostApiInfo(PaHostApiIndex hostApi) {
  return Pa_GetHostApiInfo(hostApi);
}
PaDeviceIndex RealPortaudioBackend::getDefaultInputDevice() { return Pa_GetDefaultInputDevice(); }
PaDeviceIndex RealPortaudioBackend::getDefaultOutputDevice() { return Pa_GetDefaultOutputDevice(); }
PaError RealPortaudioBackend::isFormatSupported(const PaStreamParameters* input, const PaStreamParameters* output,
                                                double sampleRate) {
  return Pa_IsFormatSupported(input, output, sampleRate);
}
PaError RealPortaudioBackend::openStream(PaStream** stream, const PaStreamParameters* input,
                                         const PaStreamParameters* output, double sampleRate,
                                         unsigned long framesPerBuffer, PaStreamFlags flags,
                                         PaStreamCallback* callback, void* userData) {
  return Pa_OpenStream(stream, input, output, sampleRate, framesPerBuffer, flags, callback, userData);
}
PaError RealPortaudioBackend::setStreamFinishedCallback(PaStream* stream, PaStreamFinishedCallback* callback) {
  return Pa_SetStreamFinishedCallback(stream, callback);
}
PaError RealPortaudioBackend::startStream(PaStream* stream) { return Pa_StartStream(stream); }
PaError RealPortaudioBackend::stopStream(PaStream* stream) { return Pa_StopStream(stream); }
PaError RealPortaudioBackend::closeStream(PaStream* stream) { return Pa_CloseStream(stream); }
const char* RealPortaudioBackend::getErrorText(PaError error) { return Pa_GetErrorText(error); }
