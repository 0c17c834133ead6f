#pragma once

class TessarynInstanceConfig;

// Builds the sink tree of the instance's logger and enables it:
// logger -> standard output (info and above), logger -> tracer (everything),
// tracer -> rotating log files "tessaryn_*.log" in logFolder (trace and above,
// trace lines only when a warning or worse replays them).
void setUpLogging(TessarynInstanceConfig& config, const char* logFolder);
