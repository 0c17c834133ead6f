#pragma once

#include "params/GuiFlags.h"

class OldSamples;

// The largest magnitude among count samples of history, in 16-bit sample units
// (full scale 32768): the stretch starts count × round(historyRate /
// referenceRate) + 256 samples before the published position and wraps at the
// end of the ring. Read as client g (pinStorage/unpinStorage); the history is
// not changed. A NaN is replaced by the next sample's magnitude, so only a NaN
// in the last place comes back. 0 for a null history or count <= 0.
float ringPeak(OldSamples* history, GuiIndex g, int count, float referenceRate);
