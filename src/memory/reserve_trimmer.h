#ifndef KIVXML_MEMORY_RESERVE_TRIMMER_H
#define KIVXML_MEMORY_RESERVE_TRIMMER_H

namespace kivxml::internal {

// A thread of the library's own that gives back, a while after a teardown,
// what the frame reserve holds past its lasting bound (frame_pool.h), once
// no parse or copy has taken from it for a whole period, and the spare
// large block (large_spare.h) once nothing has taken it for as long: so that a
// process that parses, frees and parses again finds all its frames warm, and
// one whose trees are all gone holds the smaller amount again after a while,
// without any call of its own.
//
// Where the library starts no thread (Windows, where a thread of a DLL
// cannot be stopped safely when the DLL is unloaded), kTrimsLater is false
// and the reserve never holds more than the lasting bound.
constexpr bool kTrimsLater =
#if defined(_WIN32)
    false;
#else
    true;
#endif

// How long the reserve must go unused before its excess goes back.
constexpr unsigned kTrimPeriodMs = 1000;

// Asks for a trim a period from now (cheap when one is asked for already).
// False when no trimmer can run (no thread could be started, or the
// process is ending): the caller then trims at once.
bool TrimLater() noexcept;

// For the white-box tests: no trim while `paused` (a test that counts the
// reserve's frames must not see them go in the middle). Set it while no
// other thread uses the library.
void PauseTrimmerForTesting(bool paused) noexcept;

}  // namespace kivxml::internal

#endif
