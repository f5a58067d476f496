#ifndef KIVXML_MEMORY_RESERVE_TRIMMER_H
#define KIVXML_MEMORY_RESERVE_TRIMMER_H

namespace kivxml::internal {

// The top of the memory layer: a thread of the library's own that gives
// back, a while after a teardown, what the frame reserve holds past its
// lasting bound (frame_pool.h), once no parse or copy has taken from it for
// a whole period, and the spare large block (large_spare.h) once nothing has
// taken it for as long: so that a process that parses, frees and parses
// again finds all its frames warm, and one whose trees are all gone holds
// the smaller amount again after a while, without any call of its own. The
// layers below ask for it through the one hook of trim_hook.h, which this
// file sets as the library loads.
//
// The thread starts at the first teardown that leaves more than the lasting
// bound behind, and leaves once there is nothing left to trim; it is
// stopped and joined when the library is unloaded or the process ends,
// which also gives the whole reserve back. It starts never:
// - where KIVXML_THREADS=0 is in the environment as the library loads (read
//   then, once): the reserve then keeps only its lasting bound, and what
//   would go back later goes back at once;
// - on Windows, where a thread of a DLL cannot be stopped safely when the
//   DLL is unloaded;
// - in a forked child, which should start no thread of its own before it
//   execs.
//
// Every lock of the memory layer (the pool's, the spare's, the thread's
// own) is held across fork from the moment the library loads, so that a
// child of a process whose threads parse gets them all free.

// How long the reserve must go unused before its excess goes back.
constexpr unsigned kTrimPeriodMs = 1000;

// Whether the trimmer may run in this process (KIVXML_THREADS was not 0 as
// the library loaded, not Windows, not a forked child, not past exit).
bool TrimmerEnabled() noexcept;

// For the white-box tests: no trim while `paused` (a test that counts the
// reserve's frames must not see them go in the middle). Set it while no
// other thread uses the library.
void PauseTrimmerForTesting(bool paused) noexcept;

}  // namespace kivxml::internal

#endif
