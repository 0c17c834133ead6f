#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/FaultHandler.h"

// The crash report of a web server thread: one block of text on standard
// error, headed by the thread's name.

// Exception codes of the report beyond the processor faults of
// Platform::FaultCode (the original platform's numbers, kept in the text).
inline constexpr uint32_t kLanguageExceptionCode = 0xE06D7363u;  // a C++ exception
inline constexpr uint32_t kModuleNotFoundCode = 0xC06D007Eu;     // a library could not be loaded
inline constexpr uint32_t kProcedureNotFoundCode = 0xC06D007Fu;  // a library lacks a function

// The report's text is cut at 1023 characters; a line feed follows it.
inline constexpr size_t kReportTextCharacters = 1023;
inline constexpr size_t kReportBytes = kReportTextCharacters + 1;

// Formats the report of record into out: the text by the exception code, cut
// at kReportTextCharacters, then one line feed. moduleName is the file that
// holds record.address ("-" and a line feed when none does). Returns the bytes
// written. Async-signal-safe: the fault handler calls it.
size_t formatExceptionReport(const char* threadName, const Platform::FaultRecord& record,
                             const char* moduleName, char (&out)[kReportBytes]) noexcept;

// The report's "Offset-info": the run-time address of formatExceptionReport,
// the same for every report of one run; with its address in the built program
// it gives the displacement at which the program was loaded.
uint64_t exceptionReportOffsetInfo() noexcept;

// Reports a processor fault on a guarded thread: finds the module, formats
// and writes the report to standard error in one write. Async-signal-safe.
void writeFaultReport(const char* threadName, const Platform::FaultRecord& record) noexcept;

// Reports a C++ exception that left a guarded body (code kLanguageExceptionCode,
// address 0, module "-"): one write to standard error, a copy in
// lastError.text, then flagFatalError().
void reportLanguageException(const char* threadName) noexcept;
