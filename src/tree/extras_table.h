#ifndef KIVXML_TREE_EXTRAS_TABLE_H
#define KIVXML_TREE_EXTRAS_TABLE_H

#include <cstddef>

namespace kivxml::internal {

// The process's table of the parts few element records have (a built text
// cache, the index of a wide attribute list): record -> the block holding
// them. Keeping them here rather than a pointer in every record saves a
// word per element; the record keeps one bit saying it has an entry, so
// that the table is read only for those that do.
//
// Any thread may use it at once (the trees of other threads have entries
// too): a spin lock guards the few loads and stores of each call, and the
// memory a call needs is taken and given back outside it. The slots are
// found by the record's address under a multiplier drawn once per process,
// so that which records collide cannot be chosen ahead; the table holds at
// least twice as many slots as entries and at most eight times (down to its
// smallest size), and is given back whole when its last entry goes.
//
// Enters `extras` for `record`, which has no entry; false when memory runs
// out (nothing changes).
bool EnterExtras(const void* record, void* extras) noexcept;
// The block entered for `record`, which has an entry.
void* ExtrasOf(const void* record) noexcept;
// Removes `record`'s entry and hands back its block. Never needs memory.
void* RemoveExtras(const void* record) noexcept;
// For the white-box tests: the entries and the slots in use.
size_t ExtrasEntriesForTesting() noexcept;
size_t ExtrasSlotsForTesting() noexcept;

}  // namespace kivxml::internal

#endif
