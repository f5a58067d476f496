#ifndef KIVXML_MEMORY_SPIN_LOCK_H
#define KIVXML_MEMORY_SPIN_LOCK_H

#include <atomic>

namespace kivxml::internal {

// A spin lock for sections of a few loads and stores (calls into the
// system and into malloc are made outside them); it needs no threads
// library, which the DLL is built without. A waiter reads until the lock
// looks free before it tries again, and pauses between reads, so that it
// neither keeps the line bouncing between cores nor starves the holder of
// a shared core.
class SpinLock {
 public:
  void lock() noexcept {
    while (flag_.exchange(true, std::memory_order_acquire)) {
      while (flag_.load(std::memory_order_relaxed)) Pause();
    }
  }
  void unlock() noexcept { flag_.store(false, std::memory_order_release); }

 private:
  static void Pause() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    // PAUSE, which older processors run as a plain no-op.
    __builtin_ia32_pause();
#elif defined(__aarch64__) || defined(__arm__)
    __asm__ __volatile__("yield");
#endif
  }

  std::atomic<bool> flag_{false};
};

// Holds a SpinLock for its scope.
class Locked {
 public:
  explicit Locked(SpinLock& lock) noexcept : lock_(lock) { lock_.lock(); }
  ~Locked() { lock_.unlock(); }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  SpinLock& lock_;
};

}  // namespace kivxml::internal

#endif
