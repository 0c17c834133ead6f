#pragma once

#include <signal.h>

#include <cstdint>

namespace Platform {

// Sanitizer builds keep the sanitizers' own fault handling: there
// installFaultHandlers installs nothing and a FaultThreadScope only names the
// thread.
#ifdef TESSARYN_SANITIZER_BUILD
inline constexpr bool kFaultHandlersAvailable = false;
#else
inline constexpr bool kFaultHandlersAvailable = true;
#endif

// A processor fault in the terms of the system's crash reports: the exception
// codes of the original platform, the address of the faulting instruction and,
// for an access violation, the kind of access and the address accessed.
struct FaultRecord {
  uint32_t code = 0;
  uint64_t address = 0;        // of the faulting instruction
  uint64_t accessKind = 0;     // access violation: 0 read, 1 write, 8 instruction fetch
  uint64_t accessAddress = 0;  // access violation: the address that could not be accessed
};

namespace FaultCode {
inline constexpr uint32_t kAccessViolation = 0xC0000005u;     // SIGSEGV, SIGBUS
inline constexpr uint32_t kIntegerDivideByZero = 0xC0000094u;  // SIGFPE, integer divide
inline constexpr uint32_t kIntegerOverflow = 0xC0000095u;      // SIGFPE, integer overflow
inline constexpr uint32_t kFloatFault = 0xC0000090u;           // SIGFPE, any other
inline constexpr uint32_t kIllegalInstruction = 0xC000001Du;   // SIGILL
}  // namespace FaultCode

// Writes the report of a fault on a guarded thread. Runs in the signal handler
// on the thread's alternate stack: it may only use async-signal-safe calls.
using FaultReporter = void (*)(const char* threadName, const FaultRecord& record) noexcept;

// Catches SIGSEGV, SIGBUS, SIGFPE and SIGILL process-wide (SA_SIGINFO |
// SA_ONSTACK). A fault on a thread inside a FaultThreadScope is reported
// through reporter, then the default action is restored and the signal raised
// again: the process ends. A fault on any other thread gets the disposition
// that was in place before, at once. The handlers are installed on the first
// call; every call (also the first) adds the objects loaded since to the
// module table that moduleFileNameOf reads.
void installFaultHandlers(FaultReporter reporter) noexcept;

// The file name of the loaded object that holds address, from the table built
// by installFaultHandlers; "-\n" when no object holds it. Async-signal-safe.
const char* moduleFileNameOf(uint64_t address) noexcept;

// Marks the calling thread as guarded for as long as the scope lives: gives it
// an alternate signal stack (so that a stack overflow is reported too) and the
// name its fault report carries. threadName must outlive the scope.
class FaultThreadScope {
 public:
  explicit FaultThreadScope(const char* threadName) noexcept;
  ~FaultThreadScope();
  FaultThreadScope(const FaultThreadScope&) = delete;
  FaultThreadScope& operator=(const FaultThreadScope&) = delete;

 private:
  void* stackMemory = nullptr;
  size_t stackBytes = 0;
  stack_t previousStack{};  // the thread's former alternate stack, restored at the end
  const char* previousName = nullptr;
};

}  // namespace Platform
