#include "platform/FaultHandler.h"

#include <link.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

namespace Platform {
namespace {

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kAlternateStackBytes = 64 * 1024;

// The name of the guarded thread, null on every other thread. Initial-exec:
// read in the signal handler, which must not allocate thread storage.
thread_local const char* guardedThreadName __attribute__((tls_model("initial-exec"))) = nullptr;

std::atomic<FaultReporter> faultReporter{nullptr};
struct sigaction previousActions[std::size(kFaultSignals)];
std::once_flag installOnce;

// The loaded objects, appended to and never rewritten, so that the signal
// handler can read them without a lock: an entry is complete before the count
// that covers it is published (release), and the handler reads the count first
// (acquire). An object unloaded and replaced keeps its old entry; the lookup
// searches the newest first.
struct ModuleEntry {
  uint64_t start;
  uint64_t end;  // one past the last byte of its last loaded segment
  uint32_t nameOffset;
};
constexpr int kMaximumModules = 512;
constexpr size_t kNamePoolBytes = 128 * 1024;
ModuleEntry modules[kMaximumModules];
char namePool[kNamePoolBytes];
std::atomic<int> moduleCount{0};
size_t namePoolUsed = 0;      // under tableMutex
char executablePath[4096];    // under tableMutex
std::mutex tableMutex;
constexpr const char* kNoModule = "-\n";

bool sameModule(const ModuleEntry& entry, uint64_t start, uint64_t end, const char* name) {
  return entry.start == start && entry.end == end && std::strcmp(namePool + entry.nameOffset, name) == 0;
}

int addModule(dl_phdr_info* info, size_t, void*) {
  uint64_t low = UINT64_MAX;
  uint64_t high = 0;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_LOAD) continue;
    low = std::min<uint64_t>(low, info->dlpi_addr + header.p_vaddr);
    high = std::max<uint64_t>(high, info->dlpi_addr + header.p_vaddr + header.p_memsz);
  }
  if (low >= high) return 0;
  // The program itself comes without a name.
  const char* name = (info->dlpi_name && info->dlpi_name[0]) ? info->dlpi_name : executablePath;
  const int count = moduleCount.load(std::memory_order_relaxed);
  for (int i = 0; i < count; ++i) {
    if (sameModule(modules[i], low, high, name)) return 0;
  }
  const size_t nameBytes = std::strlen(name) + 1;
  if (count == kMaximumModules || namePoolUsed + nameBytes > kNamePoolBytes) return 1;
  std::memcpy(namePool + namePoolUsed, name, nameBytes);
  modules[count] = ModuleEntry{low, high, static_cast<uint32_t>(namePoolUsed)};
  namePoolUsed += nameBytes;
  moduleCount.store(count + 1, std::memory_order_release);  // release: the entry before its count
  return 0;
}

void updateModuleTable() noexcept {
  std::lock_guard lock(tableMutex);
  if (executablePath[0] == '\0') {
    const ssize_t length = readlink("/proc/self/exe", executablePath, sizeof executablePath - 1);
    if (length > 0) {
      executablePath[length] = '\0';
    } else {
      std::strcpy(executablePath, kNoModule);
    }
  }
  dl_iterate_phdr(addModule, nullptr);
}

FaultRecord recordOf(int signalNumber, const siginfo_t& info, const void* context) noexcept {
  FaultRecord record;
  uint64_t trapNumber = 0;
  uint64_t errorCode = 0;
#if defined(__x86_64__)
  const mcontext_t& machine = static_cast<const ucontext_t*>(context)->uc_mcontext;
  record.address = static_cast<uint64_t>(machine.gregs[REG_RIP]);
  trapNumber = static_cast<uint64_t>(machine.gregs[REG_TRAPNO]);
  errorCode = static_cast<uint64_t>(machine.gregs[REG_ERR]);
#else
  (void)context;
#endif
  switch (signalNumber) {
    case SIGSEGV:
    case SIGBUS: {
      record.code = FaultCode::kAccessViolation;
      record.accessAddress = reinterpret_cast<uint64_t>(info.si_addr);
      constexpr uint64_t kPageFault = 14;
      constexpr uint64_t kWriteBit = 0x2;
      constexpr uint64_t kInstructionFetchBit = 0x10;
      if (trapNumber == kPageFault) {
        record.accessKind = (errorCode & kInstructionFetchBit) ? 8 : (errorCode & kWriteBit) ? 1 : 0;
      }
      break;
    }
    case SIGFPE:
      record.code = info.si_code == FPE_INTDIV   ? FaultCode::kIntegerDivideByZero
                    : info.si_code == FPE_INTOVF ? FaultCode::kIntegerOverflow
                                                 : FaultCode::kFloatFault;
      break;
    default:
      record.code = FaultCode::kIllegalInstruction;
      break;
  }
  return record;
}

int signalIndex(int signalNumber) noexcept {
  for (size_t i = 0; i < std::size(kFaultSignals); ++i) {
    if (kFaultSignals[i] == signalNumber) return static_cast<int>(i);
  }
  return 0;
}

void onFault(int signalNumber, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  const char* threadName = guardedThreadName;
  if (threadName == nullptr) {
    // Not ours: the former disposition takes the signal. A fault repeats when
    // the instruction runs again; a sent signal is sent once more.
    sigaction(signalNumber, &previousActions[signalIndex(signalNumber)], nullptr);
    if (info->si_code <= 0) raise(signalNumber);
    errno = savedErrno;
    return;
  }
  if (FaultReporter reporter = faultReporter.load(std::memory_order_acquire)) {
    reporter(threadName, recordOf(signalNumber, *info, context));
  }
  // A faulting thread cannot be resumed safely: the process ends by the
  // signal, delivered when the handler returns.
  struct sigaction defaultAction {};
  defaultAction.sa_handler = SIG_DFL;
  sigemptyset(&defaultAction.sa_mask);
  sigaction(signalNumber, &defaultAction, nullptr);
  raise(signalNumber);
  errno = savedErrno;
}

void installHandlers() noexcept {
  struct sigaction action {};
  action.sa_sigaction = onFault;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signalNumber : kFaultSignals) sigaddset(&action.sa_mask, signalNumber);
  for (size_t i = 0; i < std::size(kFaultSignals); ++i) {
    sigaction(kFaultSignals[i], &action, &previousActions[i]);
  }
}

}  // namespace

void installFaultHandlers(FaultReporter reporter) noexcept {
  if constexpr (!kFaultHandlersAvailable) {
    (void)reporter;
    return;
  }
  updateModuleTable();
  faultReporter.store(reporter, std::memory_order_release);
  std::call_once(installOnce, installHandlers);
}

const char* moduleFileNameOf(uint64_t address) noexcept {
  for (int i = moduleCount.load(std::memory_order_acquire) - 1; i >= 0; --i) {
    if (address >= modules[i].start && address < modules[i].end) return namePool + modules[i].nameOffset;
  }
  return kNoModule;
}

FaultThreadScope::FaultThreadScope(const char* threadName) noexcept : previousName(guardedThreadName) {
  if constexpr (kFaultHandlersAvailable) {
    const long minimum = sysconf(_SC_SIGSTKSZ);
    stackBytes = std::max<size_t>(kAlternateStackBytes, minimum > 0 ? static_cast<size_t>(minimum) : 0);
    void* memory = mmap(nullptr, stackBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) {
      stack_t stack{};
      stack.ss_sp = memory;
      stack.ss_size = stackBytes;
      if (sigaltstack(&stack, &previousStack) == 0) {
        stackMemory = memory;
      } else {
        munmap(memory, stackBytes);
      }
    }
  }
  guardedThreadName = threadName;
}

FaultThreadScope::~FaultThreadScope() {
  guardedThreadName = previousName;
  if (stackMemory == nullptr) return;
  if (previousStack.ss_flags & SS_DISABLE) {
    stack_t disable{};
    disable.ss_flags = SS_DISABLE;
    sigaltstack(&disable, nullptr);
  } else {
    sigaltstack(&previousStack, nullptr);
  }
  munmap(stackMemory, stackBytes);
}

}  // namespace Platform
