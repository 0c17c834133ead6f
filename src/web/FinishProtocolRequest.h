#pragma once

class CommonBase;
class ParameterModel;

// The end of every protocol request, after its reply: when the request stored
// a value, one layout refresh, the page pass (with webPassRunning raised; not
// while the settings file is being loaded) and the push of the settings into
// the running encoder and sender; in every case a final layout refresh. Runs
// under the server's request mutex.
void finishProtocolRequest(ParameterModel& model, CommonBase* parameters, bool valueChanged);
