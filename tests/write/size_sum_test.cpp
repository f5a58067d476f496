// The writer's counts of input-controlled sizes never wrap, on 32-bit
// targets too, white-box: a string of quotes grows sixfold when escaped, so
// 858,993,460 of them add 4,294,967,300 bytes, past what a 32-bit size_t
// holds. The strings are one page-sized block of bytes mapped again and
// again, so that the address space, not the memory, pays for them; the
// text they would give is refused as too long, never written into a block
// sized from a wrapped count.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "kivxml.h"
#include "memory/memory.h"
#include "write/escape_xml.h"
#include "write/text_buffer.h"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

using kivxml::internal::ByteString;
using kivxml::internal::Escapes;
using kivxml::internal::TextBuffer;

constexpr uint64_t kQuotes = 858993460;  // 5 added bytes each

// The count of every size the writer adds up, for sizes of whole documents
// that no test could build: what passes the longest string is refused
// before any memory is asked for, whatever it wraps to in 32 bits.
TEST(SizeSum, TextBufferRefusesWhatNoStringHolds) {
  const uint64_t limit = ByteString::kMaxSize - TextBuffer::kSlack;
  const struct {
    uint64_t size;
    bool fits;
  } cases[] = {
      {0, true},
      {limit + 1, false},
      {uint64_t{1} << 32, false},        // 0 in 32 bits
      {(uint64_t{1} << 32) + 4, false},  // 4 in 32 bits
      {kQuotes * 6, false},              // the quotes, escaped
      {UINT64_MAX, false},
  };
  for (const auto& c : cases) {
    TextBuffer buffer;
    EXPECT_EQ(buffer.reserve(c.size), c.fits) << c.size;
    if (c.fits) {
      EXPECT_EQ(buffer.capacity(), c.size);
    }
  }
}

#if defined(__linux__)

constexpr uint64_t kAmpersands = uint64_t{1} << 30;  // 4 added bytes each

// `n` bytes of `byte` and a NUL after them: a shared block of 1 MiB mapped
// as often as it takes, then a private tail for the rest and the NUL.
class AliasedBytes {
 public:
  AliasedBytes(char byte, uint64_t n) : n_(n) {
    const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t whole = n / kChunk;
    const uint64_t tail = ((n % kChunk) + 1 + page - 1) / page * page;
    const uint64_t total = whole * kChunk + tail;
    if (total > SIZE_MAX) return;
    size_ = static_cast<size_t>(total);
    void* base = mmap(nullptr, size_, PROT_NONE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED) return;
    base_ = static_cast<char*>(base);
    const int fd = memfd_create("aliased", 0);
    if (fd < 0 || ftruncate(fd, kChunk) != 0) {
      Fail(fd);
      return;
    }
    void* block =
        mmap(nullptr, kChunk, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (block == MAP_FAILED) {
      Fail(fd);
      return;
    }
    std::memset(block, byte, kChunk);
    munmap(block, kChunk);
    for (uint64_t i = 0; i < whole; ++i) {
      if (mmap(base_ + i * kChunk, kChunk, PROT_READ | PROT_WRITE,
               MAP_SHARED | MAP_FIXED, fd, 0) == MAP_FAILED) {
        Fail(fd);
        return;
      }
    }
    close(fd);
    char* rest = base_ + whole * kChunk;
    if (mmap(rest, tail, PROT_READ | PROT_WRITE,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) == MAP_FAILED) {
      Fail(-1);
      return;
    }
    std::memset(rest, byte, n % kChunk);
    rest[n % kChunk] = '\0';
    ok_ = true;
  }
  ~AliasedBytes() {
    if (base_ != nullptr) munmap(base_, size_);
  }
  AliasedBytes(const AliasedBytes&) = delete;
  AliasedBytes& operator=(const AliasedBytes&) = delete;

  bool ok() const { return ok_; }
  char* data() const { return base_; }
  size_t size() const { return static_cast<size_t>(n_); }

 private:
  static constexpr uint64_t kChunk = uint64_t{1} << 20;
  void Fail(int fd) {
    if (fd >= 0) close(fd);
    munmap(base_, size_);
    base_ = nullptr;
  }

  uint64_t n_;
  size_t size_ = 0;
  char* base_ = nullptr;
  bool ok_ = false;
};

// A value's count, over one string whose count passes 2^32 (2^32 exactly:
// 0 in 32 bits); an attribute's goes the whole way below.
TEST(SizeSum, EscapeCountOfAThousandMillionAmpersands) {
  AliasedBytes ampersands('&', kAmpersands);
  ASSERT_TRUE(ampersands.ok()) << "no address space for the ampersands";
  EXPECT_EQ(kivxml::internal::escape_detail::LongExtra<Escapes::kText>(
                ampersands.data(), ampersands.size()),
            kAmpersands * 4);
}

// The whole way: an attribute of the quotes, its copy in the element an
// aliased block too, answers NULL from kivXMLToString and writes nothing.
AliasedBytes* g_copy = nullptr;
void* AliasingAllocate(std::size_t size) {
  if (g_copy != nullptr && size == g_copy->size() + 1) return g_copy->data();
  return std::malloc(size);
}
void AliasingFree(void* block, std::size_t) {
  if (g_copy == nullptr || block != g_copy->data()) std::free(block);
}
const kivxml::internal::AllocatorHooks kAliasingHooks = {AliasingAllocate,
                                                         AliasingFree};

TEST(SizeSum, TextOfAnAttributeOf858MillionQuotesIsRefused) {
  AliasedBytes quotes('"', kQuotes);
  AliasedBytes copy('"', kQuotes);
  ASSERT_TRUE(quotes.ok() && copy.ok()) << "no address space for the quotes";
  g_copy = &copy;
  kivxml::internal::SetAllocatorHooks(&kAliasingHooks);
  XMLTag* tag = kivCreateXMLTag("a");
  ASSERT_NE(tag, nullptr);
  ASSERT_EQ(kivSetXMLTagAttr(tag, "v", quotes.data()), 1);
  EXPECT_EQ(kivXMLToString(tag), nullptr);
  kivDeleteXMLTag(tag);
  kivxml::internal::SetAllocatorHooks(nullptr);
  g_copy = nullptr;
}

#endif

}  // namespace
