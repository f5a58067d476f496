// The parser's guard against entity references that libexpat would drop while
// reporting success (the rule in entity_rule.h, shared with the fault locator).
#ifndef KIVXML_PARSE_ENTITY_GUARD_H
#define KIVXML_PARSE_ENTITY_GUARD_H

#include <cstddef>

#include "memory/memory.h"
#include "parse/entity_rule.h"

namespace kivxml::internal {

// The guard allocates as the rest of the library does.
struct GuardMemory {
  static void* Allocate(std::size_t size) noexcept {
    return kivxml::internal::Allocate(size);
  }
  static void Free(void* block, std::size_t size) noexcept {
    kivxml::internal::Free(block, size);
  }
};

using EntityGuard = entities::Guard<GuardMemory>;

}  // namespace kivxml::internal

#endif
