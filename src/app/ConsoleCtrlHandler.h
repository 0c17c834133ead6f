#pragma once

// Control types of the console events, as the handler receives them.
namespace ConsoleControl {
inline constexpr unsigned kCtrlC = 0;      // SIGINT
inline constexpr unsigned kCtrlBreak = 1;  // SIGQUIT
inline constexpr unsigned kClose = 2;      // SIGHUP
inline constexpr unsigned kLogOff = 5;     // no signal maps to it
inline constexpr unsigned kShutdown = 6;   // SIGTERM
}  // namespace ConsoleControl

// Starts the orderly shutdown for Ctrl-C, Ctrl-Break, close and system
// shutdown: logs "Received interrupt signal, shutting down" while the
// parameters object exists, sets quitFlag, signals quitEvent and wakes the
// message loop; returns true. Any other type: false, nothing touched. Runs on
// the signal thread and does not wait for the shutdown.
bool consoleCtrlHandler(unsigned controlType);

// The control type of a shutdown signal; ~0u for any other signal.
unsigned controlTypeOfSignal(int signalNumber) noexcept;
