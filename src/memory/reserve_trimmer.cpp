#include "memory/reserve_trimmer.h"

#include <atomic>
#include <cstddef>

#include "memory/frame_pool.h"
#include "memory/large_spare.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#include <time.h>
#endif

namespace kivxml::internal {

#if defined(_WIN32)

bool TrimLater() noexcept {
  return false;
}

void PauseTrimmerForTesting(bool) noexcept {}

#else

namespace {

// All but `stopped` and `paused` under the mutex.
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_wake;
pthread_once_t g_once = PTHREAD_ONCE_INIT;
bool g_ready = false;    // the condition variable is set up
bool g_running = false;  // the thread is in its loop
bool g_joinable = false;
bool g_stop = false;
bool g_wanted = false;  // a trim was asked for since the thread last looked
pthread_t g_thread;
std::atomic<bool> g_stopped{false};
std::atomic<bool> g_paused{false};
constexpr size_t kTrimmerStack = size_t{256} << 10;

// A fork copies the pool's lock and this mutex as they are, but not the
// thread: both are held across the fork. The child trims at once from then
// on, as where no thread may be started: a child of a process with threads
// should start none of its own before it execs.
void BeforeFork() {
  pthread_mutex_lock(&g_mutex);
  HoldPoolForFork();
}

void AfterForkInParent() {
  LetGoPoolAfterFork();
  pthread_mutex_unlock(&g_mutex);
}

void AfterForkInChild() {
  LetGoPoolAfterFork();
  g_running = false;
  g_joinable = false;
  g_stopped.store(true, std::memory_order_relaxed);
  pthread_mutex_unlock(&g_mutex);
}

void SetUp() {
  pthread_condattr_t attributes;
  if (pthread_condattr_init(&attributes) != 0) return;
  // The period is measured on a clock that setting the time does not move.
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  g_ready =
      pthread_cond_init(&g_wake, &attributes) == 0 &&
      pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild) == 0;
  pthread_condattr_destroy(&attributes);
}

// Under the mutex: sleeps a period, or less when told to stop.
void SleepAPeriod() {
  timespec until;
  clock_gettime(CLOCK_MONOTONIC, &until);
  until.tv_sec += kTrimPeriodMs / 1000;
  until.tv_nsec += static_cast<long>(kTrimPeriodMs % 1000) * 1000000L;
  if (until.tv_nsec >= 1000000000L) {
    until.tv_nsec -= 1000000000L;
    ++until.tv_sec;
  }
  while (!g_stop) {
    if (pthread_cond_timedwait(&g_wake, &g_mutex, &until) != 0) return;
  }
}

void* TrimLoop(void*) {
  pthread_mutex_lock(&g_mutex);
  for (;;) {
    g_wanted = false;
    const uint64_t takes = ReserveTakes();
    const uint64_t spareTakes = SpareTakes();
    SleepAPeriod();
    if (g_stop) break;
    pthread_mutex_unlock(&g_mutex);
    // Only what nobody took from for a whole period goes back.
    if (!g_paused.load(std::memory_order_relaxed)) {
      if (ReserveTakes() == takes) TrimReserve();
      if (SpareTakes() == spareTakes) FreeSpare();
    }
    const bool more = ReserveOverLastingBound() || SpareHeld();
    pthread_mutex_lock(&g_mutex);
    if (!more && !g_wanted) break;
  }
  g_running = false;
  pthread_mutex_unlock(&g_mutex);
  return nullptr;
}

// Stops the thread as the process ends or the library is unloaded, so that
// no thread runs the library's code once it is gone; trims from then on
// happen at once.
struct StopAtExit {
  ~StopAtExit() {
    pthread_mutex_lock(&g_mutex);
    g_stopped.store(true, std::memory_order_relaxed);
    g_stop = true;
    const bool join = g_joinable;
    g_joinable = false;
    if (g_ready) pthread_cond_signal(&g_wake);
    pthread_mutex_unlock(&g_mutex);
    if (join) pthread_join(g_thread, nullptr);
  }
};
StopAtExit g_stopAtExit;

}  // namespace

bool TrimLater() noexcept {
  if (g_stopped.load(std::memory_order_relaxed)) return false;
  pthread_once(&g_once, SetUp);
  pthread_mutex_lock(&g_mutex);
  bool asked = g_ready && !g_stop;
  if (asked) {
    g_wanted = true;
    if (!g_running) {
      // The one before has left its loop and needs nothing more.
      if (g_joinable) pthread_join(g_thread, nullptr);
      g_joinable = false;
      // The thread takes none of the program's signals.
      sigset_t all, before;
      sigfillset(&all);
      pthread_sigmask(SIG_SETMASK, &all, &before);
      // A small stack: the loop calls little, and the default (8 MiB of
      // address space) would be most of what a small process maps.
      pthread_attr_t attributes;
      const bool sized = pthread_attr_init(&attributes) == 0;
      if (sized) pthread_attr_setstacksize(&attributes, kTrimmerStack);
      asked = pthread_create(&g_thread, sized ? &attributes : nullptr, TrimLoop,
                             nullptr) == 0;
      if (sized) pthread_attr_destroy(&attributes);
      pthread_sigmask(SIG_SETMASK, &before, nullptr);
      g_running = asked;
      g_joinable = asked;
    }
  }
  pthread_mutex_unlock(&g_mutex);
  return asked;
}

void PauseTrimmerForTesting(bool paused) noexcept {
  g_paused.store(paused, std::memory_order_relaxed);
}

#endif

}  // namespace kivxml::internal
