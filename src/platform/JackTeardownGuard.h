#pragma once

namespace Platform {

// Keeps the process alive when a JACK server it is a client of goes away.
// PortAudio's JACK host API (and the ALSA JACK plugin) tear their clients down
// with jack_deactivate and jack_client_close; against a server that has gone
// libjack either fails, and PortAudio then aborts, or reaches into the old
// server's released memory and crashes. This file defines libjack's
// jack_client_open, jack_on_shutdown, jack_on_info_shutdown, jack_deactivate
// and jack_client_close for the process: every client opened is recorded with
// a shutdown callback of the guard's own (which calls on the owner's), and the
// two teardown calls skip libjack for a client whose server has gone and
// report success (the client's small memory is left behind). Calling this
// function links the guard into the program; it does nothing else.
void useJackTeardownGuard() noexcept;

}  // namespace Platform
