#include "memory/reserve_trimmer.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "memory/block_cache.h"
#include "memory/frame_pool.h"
#include "memory/large_spare.h"
#include "memory/trim_hook.h"

#if !defined(_WIN32)
#include <pthread.h>
#include <signal.h>
#include <time.h>
#endif

namespace kivxml::internal {

#if defined(_WIN32)

bool TrimmerEnabled() noexcept {
  return false;
}

void PauseTrimmerForTesting(bool) noexcept {}

#else

namespace {

// All but `paused` under the mutex.
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t g_wake;
bool g_ready = false;    // the condition variable is set up
bool g_running = false;  // the thread is in its loop
bool g_joinable = false;
bool g_stop = false;    // no thread may run (any more)
bool g_wanted = false;  // a trim was asked for since the thread last looked
pthread_t g_thread;
std::atomic<bool> g_paused{false};
constexpr size_t kTrimmerStack = size_t{256} << 10;

// A fork copies the locks as they are, but not the thread: all are held
// across it. The order is the one every other path takes them in (the
// mutex is never asked for while a spin lock is held).
void BeforeFork() {
  pthread_mutex_lock(&g_mutex);
  HoldPoolForFork();
  HoldSpareForFork();
  HoldBlockCacheForFork();
}

void AfterForkInParent() {
  LetGoBlockCacheAfterFork();
  LetGoSpareAfterFork();
  LetGoPoolAfterFork();
  pthread_mutex_unlock(&g_mutex);
}

// The child trims at once from then on, as where no thread may start.
void AfterForkInChild() {
  LetGoBlockCacheAfterFork();
  LetGoSpareAfterFork();
  LetGoPoolAfterFork();
  SetTrimLaterHook(nullptr);
  g_running = false;
  g_joinable = false;
  g_stop = true;
  pthread_mutex_unlock(&g_mutex);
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
    const uint64_t cacheTakes = CachedBlockTakes();
    SleepAPeriod();
    if (g_stop) break;
    pthread_mutex_unlock(&g_mutex);
    // Only what nobody took from for a whole period goes back.
    if (!g_paused.load(std::memory_order_relaxed)) {
      if (ReserveTakes() == takes) TrimReserve();
      if (SpareTakes() == spareTakes) FreeSpare();
      if (CachedBlockTakes() == cacheTakes) FreeCachedBlocks();
    }
    const bool more =
        ReserveOverLastingBound() || SpareHeld() || CachedBlocksHeld();
    pthread_mutex_lock(&g_mutex);
    if (!more && !g_wanted) break;
  }
  g_running = false;
  pthread_mutex_unlock(&g_mutex);
  return nullptr;
}

// The hook of trim_hook.h: starts the thread if it is not in its loop.
bool TrimLater() noexcept {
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

// "0" turns the thread off; anything else (or nothing) leaves it on.
bool ThreadsAllowed() {
  const char* setting = std::getenv("KIVXML_THREADS");
  return setting == nullptr || std::strcmp(setting, "0") != 0;
}

// Set up as the library loads, before any call can take a lock; torn down
// as it is unloaded or the process ends, so that no thread runs the
// library's code once it is gone and nothing it kept stays mapped.
struct Trimmer {
  Trimmer() {
    pthread_atfork(BeforeFork, AfterForkInParent, AfterForkInChild);
    pthread_condattr_t attributes;
    if (pthread_condattr_init(&attributes) != 0) return;
    // The period is measured on a clock that setting the time does not
    // move.
    pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
    g_ready = pthread_cond_init(&g_wake, &attributes) == 0;
    pthread_condattr_destroy(&attributes);
    if (g_ready && ThreadsAllowed()) SetTrimLaterHook(TrimLater);
  }
  ~Trimmer() {
    SetTrimLaterHook(nullptr);
    pthread_mutex_lock(&g_mutex);
    g_stop = true;
    const bool join = g_joinable;
    g_joinable = false;
    if (g_ready) pthread_cond_signal(&g_wake);
    pthread_mutex_unlock(&g_mutex);
    if (join) pthread_join(g_thread, nullptr);
    CloseReserve();
  }
  Trimmer(const Trimmer&) = delete;
  Trimmer& operator=(const Trimmer&) = delete;
};
Trimmer g_trimmer;

}  // namespace

bool TrimmerEnabled() noexcept {
  return TrimsLater();
}

void PauseTrimmerForTesting(bool paused) noexcept {
  g_paused.store(paused, std::memory_order_relaxed);
}

#endif

}  // namespace kivxml::internal
