#pragma once

class ApplyTarget;
class EncoderHost;
class OldSamples;
class TessarynInstanceConfig;
struct AppliedSettings;
struct StreamSettings;

// Everything one apply reads and writes. histories: the two sample histories
// whose rate follows the input sample rate (either may be null).
struct ApplyContext {
  StreamSettings& settings;
  AppliedSettings& applied;
  TessarynInstanceConfig& config;
  ApplyTarget& target;
  OldSamples* histories[2] = {nullptr, nullptr};
};

// Pushes the StreamSettings into the running system, touching only what
// differs from the applied copy: EncoderSettings, the controller's sound card
// and streaming request, the histories' rate and the destination commands.
// Writes totalKbps and keyPresent back into the StreamSettings. Takes no lock;
// its callers serialise it.
void applySettings(ApplyContext& context);
void applySettings(EncoderHost& host);

// Text of the rate limiter: (total kbit/s with redundancy, rounded up, plus the
// allowance in kbit/s) × 125 bytes per second; total is written to totalKbps.
int rateLimitBytesPerSecond(int bitRateKbps, int redundancySpan, int redundancyOverhead, int rateExtraKbps,
                            int& totalKbps);

// Makes text the pending stream key (copied first: it may be the pending key
// itself), then applies the settings once.
void setActiveStreamKey(EncoderHost& host, const char* text);

// The applied-settings half of the destination slot actions. Clearing a slot
// whose destination is live posts its remove first, unless another slot holds
// the same id (a moved row took it along). Copying over a slot whose live
// destination no other slot names posts that destination's remove first.
void clearAppliedDestination(ApplyContext& context, int slot);
void copyAppliedDestination(ApplyContext& context, int from, int to);
