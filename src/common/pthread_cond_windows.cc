// Condition variables for the Windows build, in place of winpthreads' own.
//
// The C++ library's threads sit on winpthreads, whose condition variables
// lose wake-ups: a thread waiting for a notification that was sent can wait
// forever (seen under load as a std::jthread that never joins). These
// definitions of the pthread condition functions take precedence over the
// library's at static linking; they are the futex design on WaitOnAddress:
// the variable is a sequence number bumped by every notification, and a
// waiter sleeps only while the number is still the one it saw before
// letting the mutex go, so a notification can never fall between the two.
// Spurious wake-ups are allowed, as for any condition variable.

#include <windows.h>
// windows.h first: pthread.h needs its types.
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <ctime>

namespace {

// The storage of a pthread_cond_t holds the sequence number; its static
// initializer is merely a first value.
static_assert(sizeof(pthread_cond_t) >= sizeof(std::atomic<std::uint32_t>));
static_assert(alignof(pthread_cond_t) >= alignof(std::atomic<std::uint32_t>));

std::atomic<std::uint32_t>& sequence(pthread_cond_t* cond) {
  return *reinterpret_cast<std::atomic<std::uint32_t>*>(cond);
}

int waitFor(pthread_cond_t* cond, pthread_mutex_t* mutex, DWORD milliseconds) {
  std::uint32_t seen = sequence(cond).load();
  pthread_mutex_unlock(mutex);
  const bool woken = WaitOnAddress(cond, &seen, sizeof seen, milliseconds) != FALSE;
  const DWORD error = woken ? ERROR_SUCCESS : GetLastError();
  pthread_mutex_lock(mutex);
  return error == ERROR_TIMEOUT ? ETIMEDOUT : 0;
}

// Milliseconds from now until `deadline` on the real-time clock, rounded up.
long long millisecondsUntil(const timespec& deadline) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr long long kNanosPerMilli = 1'000'000;
  return (deadline.tv_sec - now.tv_sec) * 1000LL +
         (deadline.tv_nsec - now.tv_nsec + kNanosPerMilli - 1) / kNanosPerMilli;
}

}  // namespace

extern "C" {

int pthread_cond_init(pthread_cond_t* cond, const pthread_condattr_t* /*attr*/) {
  *cond = 0;
  return 0;
}

int pthread_cond_destroy(pthread_cond_t* /*cond*/) {
  return 0;
}

int pthread_cond_signal(pthread_cond_t* cond) {
  sequence(cond).fetch_add(1);
  WakeByAddressSingle(cond);
  return 0;
}

int pthread_cond_broadcast(pthread_cond_t* cond) {
  sequence(cond).fetch_add(1);
  WakeByAddressAll(cond);
  return 0;
}

int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
  return waitFor(cond, mutex, INFINITE);
}

// The caller checks its clock again after a time-out, as for any timed wait.
int pthread_cond_timedwait(pthread_cond_t* cond, pthread_mutex_t* mutex, const timespec* deadline) {
  const long long left = millisecondsUntil(*deadline);
  if (left <= 0) {
    return ETIMEDOUT;
  }
  constexpr long long kLongestWait = INFINITE - 1;
  return waitFor(cond, mutex, static_cast<DWORD>(left < kLongestWait ? left : kLongestWait));
}

}  // extern "C"
