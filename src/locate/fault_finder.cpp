#include "locate/fault_finder.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>

#include "locate/locator_memory.h"

namespace kivxml {
namespace locate {

namespace {

void* ExpatMalloc(std::size_t size) {
  return Allocate(size);
}
void* ExpatRealloc(void* block, std::size_t size) {
  return Reallocate(block, size);
}
void ExpatFree(void* block) {
  Release(block);
}

// libexpat's allocations go where the rest of the fault library's go.
const XML_Memory_Handling_Suite kExpatMemory = {&ExpatMalloc, &ExpatRealloc,
                                                &ExpatFree};

}  // namespace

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

void FaultFinder::Destroy(FaultFinder* finder) noexcept {
  if (finder == nullptr) return;
  finder->~FaultFinder();
  Release(finder);
}

FaultFinder::FaultFinder() noexcept
    : parser_(XML_ParserCreate_MM(nullptr, &kExpatMemory, nullptr)) {
  if (parser_ == nullptr) return;
  XML_SetUserData(parser_, this);
  XML_SetStartElementHandler(parser_, &OnStart);
  guard_.Install<&GuardOf>(parser_);
}

FaultFinder::~FaultFinder() {
  if (parser_ != nullptr) XML_ParserFree(parser_);
  Release(reason_);
}

bool FaultFinder::Feed(const char* data, std::size_t size, bool last) noexcept {
  if (parser_ == nullptr || done_) return false;
  // libexpat takes an int length: longer pieces go in slices.
  constexpr std::size_t kSlice = std::size_t{1} << 30;
  do {
    std::size_t slice = size < kSlice ? size : kSlice;
    size -= slice;
    bool final = last && size == 0;
    if (XML_Parse(parser_, data, static_cast<int>(slice), final ? 1 : 0) ==
        XML_STATUS_ERROR) {
      Record();
      return false;
    }
    data += slice;
  } while (size > 0);
  return true;
}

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
  static_cast<FaultFinder*>(user)->guard_.CheckStartTag(name, atts);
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
    case entities::Problem::kNone: {
      XML_Error code = XML_GetErrorCode(parser_);
      if (code == XML_ERROR_NO_MEMORY) return;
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

}  // namespace locate
}  // namespace kivxml
