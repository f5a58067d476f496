#include "locate/fault_finder.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

#include "locate/locator_memory.h"

namespace kivxml {
namespace internal::locate {

namespace {

void* ExpatMalloc(std::size_t size) {
  return Allocate(size);
}
void* ExpatRealloc(void* block, std::size_t size) {
  return Reallocate(block, size);
}
void ExpatFree(void* block) {
  Free(block);
}

// libexpat's allocations go where the rest of the fault library's go.
const XML_Memory_Handling_Suite kExpatMemory = {&ExpatMalloc, &ExpatRealloc,
                                                &ExpatFree};

// The bytes the library trims from both ends of a run of text.
bool IsTrimmed(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// A variable rather than the constant, so that a test can reach the too-long path with little
// text. All finders share it: change it only while none is being fed.
unsigned long long g_valueLimit = kValueLimit;

}  // namespace

void SetValueLimitForTesting(unsigned long long bytes) noexcept {
  g_valueLimit = bytes;
}

// The block comes from Allocate, so the test hooks see it too. The constructor cannot return an
// error; a null parser_ is its sign of failure.
FaultFinder* FaultFinder::Create() noexcept {
  void* block = Allocate(sizeof(FaultFinder));
  if (block == nullptr) return nullptr;
  FaultFinder* finder = new (block) FaultFinder();
  if (finder->parser_ == nullptr) {
    Destroy(finder);
    return nullptr;
  }
  return finder;
}

// Undoes Create's placement new by hand: `delete` would bypass Free and so the hooks.
void FaultFinder::Destroy(FaultFinder* finder) noexcept {
  if (finder == nullptr) return;
  finder->~FaultFinder();
  Free(finder);
}

FaultFinder::FaultFinder() noexcept
    : parser_(XML_ParserCreate_MM(nullptr, &kExpatMemory, nullptr)) {
  if (parser_ == nullptr) return;
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &OnStart, &OnEnd);
  XML_SetCharacterDataHandler(parser_, &OnText);
  guard_.Install<&GuardOf>(parser_);
}

FaultFinder::~FaultFinder() {
  if (parser_ != nullptr) XML_ParserFree(parser_);
  Free(reason_);
  Free(values_);
}

bool FaultFinder::Feed(const char* data, std::size_t size, bool last) noexcept {
  if (parser_ == nullptr || done_) return false;
  // libexpat takes an int length: longer pieces go in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  // Runs at least once, so an empty last piece still tells libexpat that the input has ended.
  do {
    std::size_t slice = size < kSlice ? size : kSlice;
    size -= slice;
    // Only the last slice may end the document: a last piece of 2.5 GiB goes as 1, 1 and 0.5 GiB,
    // and only the third is final.
    bool final = last && size == 0;
    if (!firstByte_.Feed(data, slice, final,
                         [this](const char* bytes, std::size_t n, bool end) {
                           return XML_Parse(parser_, bytes, static_cast<int>(n),
                                            end ? 1 : 0) != XML_STATUS_ERROR;
                         })) {
      Record();
      return false;
    }
    data += slice;
  } while (size > 0);
  return true;
}

// Ownership of the built text moves to the caller, and the destructor then frees nothing. `fixed`
// is set even when `owned` is not null, so the caller must prefer `owned`.
void FaultFinder::TakeReason(char*& owned, const char*& fixed) noexcept {
  owned = reason_;
  fixed = fixedReason_;
  reason_ = nullptr;
}

FaultFinder::Guard* FaultFinder::GuardOf(void* user) {
  return &static_cast<FaultFinder*>(user)->guard_;
}

void XMLCALL FaultFinder::OnStart(void* user, const XML_Char* name,
                                  const XML_Char** atts) {
  FaultFinder* self = static_cast<FaultFinder*>(user);
  if (!self->guard_.CheckStartTag(name, atts) || !self->counting_) return;
  self->EndRun();
  if (self->depth_ == self->room_) {
    std::size_t room = self->room_ < 16 ? 16 : self->room_ * 2;
    void* grown = room <= SIZE_MAX / 2 / sizeof *self->values_
                      ? Reallocate(self->values_, room * sizeof *self->values_)
                      : nullptr;
    if (grown == nullptr) {
      // Counted no further: a long value is then reported as nothing found,
      // as when libexpat runs out of memory.
      self->counting_ = false;
      return;
    }
    self->values_ = static_cast<OpenValue*>(grown);
    self->room_ = room;
  }
  // Columns count from 0 in libexpat; people and editors count from 1.
  self->values_[self->depth_++] = {
      0, XML_GetCurrentLineNumber(self->parser_),
      static_cast<unsigned long long>(
          XML_GetCurrentColumnNumber(self->parser_)) +
          1};
}

void XMLCALL FaultFinder::OnEnd(void* user, const XML_Char* /*name*/) {
  FaultFinder* self = static_cast<FaultFinder*>(user);
  if (!self->guard_.CheckEndTag() || !self->counting_ || self->depth_ == 0)
    return;
  self->EndRun();
  --self->depth_;
}

void XMLCALL FaultFinder::OnText(void* user, const XML_Char* text, int length) {
  FaultFinder* self = static_cast<FaultFinder*>(user);
  if (!self->counting_ || self->depth_ == 0 || length <= 0) return;
  // The library holds a run whole until the next tag, then keeps it trimmed
  // at both ends; only the ends of each piece need a look.
  const unsigned long long at = self->runRaw_;
  self->runRaw_ += static_cast<unsigned long long>(length);
  const char* first = text;
  const char* end = text + length;
  if (!self->runStarted_) {
    while (first < end && IsTrimmed(*first)) ++first;
    if (first < end) {
      self->runStarted_ = true;
      self->runLead_ = at + static_cast<unsigned long long>(first - text);
    }
  }
  const char* last = end;
  while (last > first && IsTrimmed(last[-1])) --last;
  if (last > first) {
    self->runKept_ =
        at + static_cast<unsigned long long>(last - text) - self->runLead_;
  }
  // Refused by the library: a value that grows past one string, counted as
  // it is kept (white space that trimming drops at the run's ends counts
  // for nothing, however long).
  if (self->values_[self->depth_ - 1].bytes + self->runKept_ > g_valueLimit) {
    self->valueTooLong_ = true;
    XML_StopParser(self->parser_, XML_FALSE);
  }
}

void FaultFinder::EndRun() noexcept {
  if (depth_ > 0) values_[depth_ - 1].bytes += runKept_;
  runRaw_ = runLead_ = runKept_ = 0;
  runStarted_ = false;
}
void FaultFinder::Record() noexcept {
  done_ = true;
  const char* fixed = nullptr;
  const char* format = nullptr;
  switch (guard_.problem()) {
    case entities::Problem::kOutOfMemory:
      return;
    case entities::Problem::kNoContext:
      fixed = "cannot check entity references: libexpat keeps no input context";
      break;
    case entities::Problem::kUndeclared:
      format =
          "reference to entity '%.*s' would be dropped: no declaration of it "
          "is read";
      fixed =
          "reference to an entity would be dropped: no declaration of it is "
          "read";
      break;
    case entities::Problem::kExternal:
      format =
          "reference to external entity '%.*s' would be dropped: external "
          "entities are never read";
      fixed =
          "reference to an external entity would be dropped: external "
          "entities are never read";
      break;
    // Placed at the document's reference that leads to the entity, which
    // may be one that entity refers to.
    case entities::Problem::kUnbalanced:
      format =
          "entity '%.*s' holds unbalanced content: an element it opens is not "
          "closed in it, or it closes one it did not open";
      fixed =
          "an entity holds unbalanced content: an element it opens is not "
          "closed in it, or it closes one it did not open";
      break;
    case entities::Problem::kEmptyVersion:
      // As libexpat releases that check it say.
      fixed = XML_ErrorString(XML_ERROR_XML_DECL);
      break;
    case entities::Problem::kNone: {
      XML_Error code = XML_GetErrorCode(parser_);
      if (code == XML_ERROR_NO_MEMORY) return;
      if (code == XML_ERROR_ABORTED && valueTooLong_) {
        found_ = true;
        line_ = values_[depth_ - 1].line;
        column_ = values_[depth_ - 1].column;
        fixedReason_ =
            "the text of this element is longer than the 2147483646 bytes "
            "one value holds";
        return;
      }
      const XML_LChar* text = XML_ErrorString(code);
      fixed = text != nullptr ? text : "not well-formed";
      break;
    }
  }
  found_ = true;
  if (guard_.problem() == entities::Problem::kNone) {
    // Columns count from 0 in libexpat; people and editors count from 1.
    line_ = XML_GetCurrentLineNumber(parser_);
    column_ =
        static_cast<unsigned long long>(XML_GetCurrentColumnNumber(parser_)) +
        1;
  } else {
    line_ = guard_.line();
    column_ = static_cast<unsigned long long>(guard_.column()) + 1;
  }
  fixedReason_ = fixed;
  std::size_t nameSize = guard_.nameSize();
  if (format == nullptr || nameSize == 0 || nameSize > INT_MAX) return;
  std::size_t room = std::strlen(format) + nameSize + 1;
  reason_ = static_cast<char*>(Allocate(room));
  if (reason_ == nullptr) return;
  std::snprintf(reason_, room, format, static_cast<int>(nameSize),
                guard_.name());
}

}  // namespace internal::locate
}  // namespace kivxml
