#ifndef KIVXML_MEMORY_TRIM_HOOK_H
#define KIVXML_MEMORY_TRIM_HOOK_H

namespace kivxml::internal {

// The one way the layers below the trimmer (the spare large block, the
// frame pool) ask for what they hold past their lasting bounds to go back
// later: the trimmer (reserve_trimmer.h), which sits above them all, sets
// the hook when it may run, and the layers below know only this word. No
// hook (Windows, KIVXML_THREADS=0, a forked child, a process past its exit)
// means no one trims later, and they keep only what they may keep for good.

// Asks for a trim a while from now; true when one will come.
using TrimLaterHook = bool (*)() noexcept;
void SetTrimLaterHook(TrimLaterHook hook) noexcept;

// Whether a hook is set: the layers may hold more than their lasting bounds
// for a while.
bool TrimsLater() noexcept;
// Asks the hook for a trim later; false when there is no hook or it cannot
// trim (no thread could be started): the caller then trims at once.
bool AskTrimLater() noexcept;

}  // namespace kivxml::internal

#endif
