#ifndef KIVXML_MEMORY_SPIN_LOCK_H
#define KIVXML_MEMORY_SPIN_LOCK_H

#include <atomic>

namespace kivxml::internal {

// A spin lock for sections of a few loads and stores (calls into the
// system and into malloc are made outside them); it needs no threads
// library, which the DLL is built without.
class SpinLock {
 public:
  void lock() noexcept {
    while (flag_.test_and_set(std::memory_order_acquire)) {
    }
  }
  void unlock() noexcept { flag_.clear(std::memory_order_release); }

 private:
  std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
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
