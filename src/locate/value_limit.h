// The longest value the library gives an element, which the fault library
// counts against; apart from fault_finder.h so that a test can set it
// without libexpat's header.
#ifndef KIVXML_LOCATE_VALUE_LIMIT_H
#define KIVXML_LOCATE_VALUE_LIMIT_H

namespace kivxml::internal::locate {

// The library's string limit.
constexpr unsigned long long kValueLimit = 0x7FFFFFFEu;
// For the tests: another limit in place of it, set while no other thread
// locates.
void SetValueLimitForTesting(unsigned long long bytes) noexcept;

}  // namespace kivxml::internal::locate

#endif
