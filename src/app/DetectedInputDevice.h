#pragma once

class PEnum;

// The detected default input device on a start whose settings file names no
// device. device: the input sound-card choice (9051); detected: the default
// device's index, negative for none (then nothing changes).
// Before the load: selects the detected device. After the load: selects it
// again only when the file left the choice "not detected" with a text that
// names no device (empty, or "No sound cards found" from a machine without
// cards); a file naming a missing card keeps it "not detected".
void useDetectedInputDevice(PEnum* device, int detected, bool afterLoad);
