#pragma once

class TessarynInstanceConfig;

// Holds the instance whose logging it sets up; destroying it stops that
// instance's logger (later log calls are dropped).
class LoggingGuard {
 public:
  explicit LoggingGuard(TessarynInstanceConfig* config) noexcept : config(config) {}
  ~LoggingGuard() { stop(); }
  LoggingGuard(const LoggingGuard&) = delete;
  LoggingGuard& operator=(const LoggingGuard&) = delete;

  // Builds the console, trace and file sinks (files in logFolder) and enables
  // the logger.
  void setUp(const char* logFolder);
  // Stops the logger once; later calls do nothing.
  void stop() noexcept;

 private:
  TessarynInstanceConfig* config;
};
