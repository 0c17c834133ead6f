#pragma once

#include <chrono>
#include <mutex>

#if defined(__SANITIZE_THREAD__)
#define TESSARYN_ANNOTATE_TIMED_MUTEX 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TESSARYN_ANNOTATE_TIMED_MUTEX 1
#endif
#endif

#ifdef TESSARYN_ANNOTATE_TIMED_MUTEX
#include <sanitizer/tsan_interface.h>
#endif

namespace Platform {

// A std::timed_mutex whose timed acquisition the thread sanitizer sees.
//
// libstdc++ waits in try_lock_for through pthread_mutex_clocklock, which the
// thread sanitizer of g++ 12 does not intercept. Left alone, the tool misses
// the acquisition: it reports the matching unlock as one of an unlocked
// mutex, and every access the mutex orders between threads as a race. A
// thread-sanitizer build therefore announces the same wait to the tool,
// at the address the intercepted unlock uses, so the tool orders what the
// mutex orders and still reports an access made without it. Every other
// build is a plain std::timed_mutex: same wait, same clock, same cost.
class TimedMutex {
 public:
  TimedMutex() = default;
  TimedMutex(const TimedMutex&) = delete;
  TimedMutex& operator=(const TimedMutex&) = delete;

  void lock() { mutex.lock(); }
  bool try_lock() noexcept { return mutex.try_lock(); }
  void unlock() { mutex.unlock(); }

  template <class Rep, class Period>
  bool try_lock_for(const std::chrono::duration<Rep, Period>& timeout) {
#ifdef TESSARYN_ANNOTATE_TIMED_MUTEX
    void* const address = mutex.native_handle();
    __tsan_mutex_pre_lock(address, __tsan_mutex_try_lock);
    const bool locked = mutex.try_lock_for(timeout);
    __tsan_mutex_post_lock(address, locked ? __tsan_mutex_try_lock : __tsan_mutex_try_lock | __tsan_mutex_try_lock_failed,
                           0);
    return locked;
#else
    return mutex.try_lock_for(timeout);
#endif
  }

 private:
  std::timed_mutex mutex;
};

}  // namespace Platform
