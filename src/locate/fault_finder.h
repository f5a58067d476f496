// FaultFinder: libexpat alone, with the parser's entity rule, over the pieces
// a kivXML parser got; it records where and why libexpat stops. The public
// FaultLocator and the ParseOrExplain calls are built on it.
#ifndef KIVXML_LOCATE_FAULT_FINDER_H
#define KIVXML_LOCATE_FAULT_FINDER_H

#include <expat.h>

#include <cstddef>

#include "locate/locator_memory.h"
#include "locate/value_limit.h"
#include "parse/entity_rule.h"
#include "parse/first_byte_hold.h"

namespace kivxml {
namespace internal::locate {

// Never throws; allocates only through locator_memory.h. Made with Create,
// which gives null when memory runs out, and ended with Destroy.
class FaultFinder {
 public:
  static FaultFinder* Create() noexcept;
  static void Destroy(FaultFinder* finder) noexcept;

  // False once the fault is found, or when libexpat could not be set up or
  // ran out of memory (found() then stays false).
  bool Feed(const char* data, std::size_t size, bool last) noexcept;

  bool found() const noexcept { return found_; }
  unsigned long long line() const noexcept { return line_; }
  unsigned long long column() const noexcept { return column_; }
  const char* reason() const noexcept {
    return reason_ != nullptr ? reason_ : fixedReason_;
  }
  // Hands the reason over: an owned one (from Allocate, for Free) in
  // `owned`, else the fixed text in `fixed`.
  void TakeReason(char*& owned, const char*& fixed) noexcept;

 private:
  FaultFinder() noexcept;
  ~FaultFinder();
  FaultFinder(const FaultFinder&) = delete;
  FaultFinder& operator=(const FaultFinder&) = delete;

  using Guard = entities::Guard<GuardMemory>;

  static Guard* GuardOf(void* user);
  static void XMLCALL OnStart(void* user, const XML_Char* name,
                              const XML_Char** atts);
  static void XMLCALL OnEnd(void* user, const XML_Char* name);
  static void XMLCALL OnText(void* user, const XML_Char* text, int length);
  // The run of text since the last tag ends: its trimmed part joins the
  // innermost open element's value.
  void EndRun() noexcept;
  void Record() noexcept;

  XML_Parser parser_;
  Guard guard_;
  FirstByteHold firstByte_;
  bool done_ = false;
  bool found_ = false;
  unsigned long long line_ = 0;
  unsigned long long column_ = 0;
  char* reason_ = nullptr;
  const char* fixedReason_ = "";

  // Each open element's value as the library keeps it (its runs of text,
  // each trimmed at both ends), counted so that a value past what one string
  // holds is reported where it happens rather than as memory running out.
  struct OpenValue {
    unsigned long long bytes;
    // Where its start tag is: the place reported for a value too long.
    unsigned long long line;
    unsigned long long column;
  };
  OpenValue* values_ = nullptr;
  std::size_t depth_ = 0;
  std::size_t room_ = 0;
  unsigned long long runRaw_ = 0;   // the run's bytes so far
  unsigned long long runLead_ = 0;  // the spaces it begins with
  unsigned long long runKept_ = 0;  // what trimming leaves of it so far
  bool runStarted_ = false;         // a byte other than a space was seen
  bool counting_ = true;
  bool valueTooLong_ = false;
};

}  // namespace internal::locate
}  // namespace kivxml

#endif
