// The parser's guard against entity references that libexpat would drop while
// reporting success (see kivxml_entities.hpp, shared with the fault locator).
#ifndef KIVXML_PARSE_ENTITY_GUARD_H
#define KIVXML_PARSE_ENTITY_GUARD_H

#include <cstddef>
#include <cstdlib>

#include "kivxml_entities.hpp"

#if __has_include("common/memory.h")
#include "common/memory.h"
#define KIVXML_GUARD_HAS_ALLOCATE 1
#endif

struct XMLParser;

namespace kivxml {

// The guard allocates as the rest of the library does.
struct GuardMemory {
  static void* Allocate(std::size_t size) noexcept {
#if defined(KIVXML_GUARD_HAS_ALLOCATE)
    return kivxml::Allocate(size);
#else
    return std::malloc(size);
#endif
  }
  static void Free(void* block, std::size_t size) noexcept {
#if defined(KIVXML_GUARD_HAS_ALLOCATE)
    kivxml::Free(block, size);
#else
    (void)size;
    std::free(block);
#endif
  }
};

using EntityGuard = entities::Guard<GuardMemory>;

// Installs the guard's handlers on the parser's libexpat parser.
void InstallEntityGuard(XMLParser* parser) noexcept;

}  // namespace kivxml

#endif
