#ifndef KIVXML_TREE_NAME_HASH_H
#define KIVXML_TREE_NAME_HASH_H

#include <cstddef>
#include <cstdint>

namespace kivxml::internal {

// The keyed hash of the attribute index (HalfSipHash-1-3), under a key drawn
// from the system once per process, at first use, so that names which
// collide cannot be chosen ahead. A forked child keeps its parent's key, as
// it keeps the tables made under it. Drawing the key allocates nothing.
uint32_t KeyedNameHash(const char* name, size_t n) noexcept;

}  // namespace kivxml::internal

#endif
