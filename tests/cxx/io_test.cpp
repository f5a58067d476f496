// The C++ layer's files and streams: parsing a file or a stream piece by
// piece, and writing an element to a stream or a file. Every failure must
// give an empty Tree (or false) and leave nothing behind (the sanitizer build
// turns a leaked partial tree into a failure).
#include "kivxml.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <utility>

namespace {

using kivxml::Element;
using kivxml::Tree;

constexpr std::size_t kPiece = 64 * 1024;

// A file of this test's own in the test's temporary folder, removed at the
// end.
class TempFile {
 public:
  explicit TempFile(const std::string& suffix = "")
      : path_(::testing::TempDir() + "kivxml-cxx-" +
              ::testing::UnitTest::GetInstance()->current_test_info()->name() +
              suffix + ".xml") {}
  ~TempFile() { std::remove(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  void Write(const std::string& bytes) const {
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << bytes;
    ASSERT_TRUE(out.good());
  }
  std::string Read() const {
    std::ifstream in(path_, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

// A document of exactly `size` bytes (at least 40): numbered items, then
// spaces after the root element up to the size.
std::string DocumentOfSize(std::size_t size) {
  std::string text = "<list>";
  for (int n = 0; text.size() + 40 < size; ++n) {
    text += "<item n=\"" + std::to_string(n) + "\">v" + std::to_string(n) +
            "</item>";
  }
  text += "</list>";
  text.append(size - text.size(), ' ');
  return text;
}

TEST(CxxLayerFiles, ParseFileReadsEveryPieceSize) {
  // Around one and two whole pieces, and more than three.
  for (std::size_t size : {std::size_t{40}, kPiece - 1, kPiece, kPiece + 1,
                           2 * kPiece, 3 * kPiece + 17}) {
    SCOPED_TRACE(size);
    const std::string text = DocumentOfSize(size);
    ASSERT_EQ(text.size(), size);
    TempFile file;
    file.Write(text);
    Tree whole = Tree::Parse(text);
    ASSERT_TRUE(whole);
    Tree read = Tree::ParseFile(file.path());
    ASSERT_TRUE(read);
    EXPECT_EQ(read.Root().ChildCount(), whole.Root().ChildCount());
    EXPECT_EQ(read.Root().Xml(), whole.Root().Xml());
  }
}

TEST(CxxLayerFiles, ParseFileFailuresGiveAnEmptyTree) {
  const std::string big = DocumentOfSize(2 * kPiece + 100);
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"only white space", "  \n"},
      {"only a declaration", "<?xml version=\"1.0\"?>\n"},
      {"not well-formed", "<a><b></a>"},
      {"unclosed", "<a><b/>"},
      {"two roots", "<a/><b/>"},
      // The fault lies in the third piece, after two good ones.
      {"bad after two pieces", big.substr(0, 2 * kPiece + 10) + "<<"},
      {"cut short", big.substr(0, kPiece + 5)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFile file;
    file.Write(c.bytes);
    EXPECT_FALSE(Tree::ParseFile(file.path()));
  }
  TempFile never_written("-absent");
  EXPECT_FALSE(Tree::ParseFile(never_written.path()));
  EXPECT_FALSE(Tree::ParseFile(::testing::TempDir()));  // a folder
  EXPECT_FALSE(Tree::ParseFile(""));
  EXPECT_FALSE(Tree::ParseFile(nullptr));
}

// Gives `text`, then fails the way a lost device does: the buffer throws,
// which std::istream turns into badbit (or passes on when told to).
class FailingBuffer : public std::streambuf {
 public:
  explicit FailingBuffer(std::string text) : text_(std::move(text)) {
    setg(text_.data(), text_.data(), text_.data() + text_.size());
  }

 protected:
  int_type underflow() override { throw std::runtime_error("device lost"); }

 private:
  std::string text_;
};

TEST(CxxLayerStreams, ParseReadsTheRestOfAStream) {
  const std::string text = DocumentOfSize(2 * kPiece + 100);
  std::istringstream in("skip" + text);
  in.ignore(4);
  Tree read = Tree::Parse(in);
  ASSERT_TRUE(read);
  EXPECT_EQ(read.Root().Xml(), Tree::Parse(text).Root().Xml());
  EXPECT_TRUE(in.eof());

  std::istringstream small("<a x=\"1\"><b/></a>");
  Tree a = Tree::Parse(small);
  ASSERT_TRUE(a);
  EXPECT_EQ(a.Root().Xml(), "<a x=\"1\"><b/></a>");
}

TEST(CxxLayerStreams, StreamThatFailsHalfwayGivesAnEmptyTree) {
  const std::string text = DocumentOfSize(2 * kPiece + 100);
  const struct {
    const char* what;
    std::string before;
  } cases[] = {
      {"at once", ""},
      {"inside the first piece", text.substr(0, 1000)},
      {"inside the second piece", text.substr(0, kPiece + 1000)},
      // Everything arrived, but the stream still failed: it may have lost
      // something after it.
      {"after a whole document", text},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FailingBuffer buffer(c.before);
    std::istream in(&buffer);
    EXPECT_FALSE(Tree::Parse(in));
    EXPECT_TRUE(in.bad());
  }
  // Told to throw, the stream's exception comes through, and the tree built
  // so far is freed on the way.
  FailingBuffer buffer(text.substr(0, kPiece + 1000));
  std::istream in(&buffer);
  in.exceptions(std::ios::badbit);
  EXPECT_THROW((void)Tree::Parse(in), std::runtime_error);
}

TEST(CxxLayerStreams, OtherStreamFailuresGiveAnEmptyTree) {
  std::istringstream failed("<a/>");
  failed.setstate(std::ios::failbit);
  EXPECT_FALSE(Tree::Parse(failed));

  std::istringstream used_up("<a/>");
  used_up.ignore(10);
  EXPECT_FALSE(Tree::Parse(used_up));  // nothing left: an empty document

  std::istringstream bad("<a><b></a>");
  EXPECT_FALSE(Tree::Parse(bad));

  std::ifstream absent(::testing::TempDir() + "kivxml-cxx-absent.xml");
  EXPECT_FALSE(Tree::Parse(absent));

  // Told to throw on failbit, the stream throws at its end, as the header
  // warns: in.read sets failbit at the last, short piece.
  std::istringstream strict("<a><b/></a>");
  strict.exceptions(std::ios::failbit);
  EXPECT_THROW((void)Tree::Parse(strict), std::ios_base::failure);
}

// Takes `room` characters, then refuses more, as a full device does.
class FullBuffer : public std::streambuf {
 public:
  explicit FullBuffer(std::size_t room) : room_(room) {}
  std::string taken;

 protected:
  int_type overflow(int_type c) override {
    if (taken.size() == room_ ||
        traits_type::eq_int_type(c, traits_type::eof()))
      return traits_type::eof();
    taken.push_back(traits_type::to_char_type(c));
    return c;
  }

 private:
  std::size_t room_;
};

constexpr const char* kOrder =
    "<order id=\"7\" note=\"a &amp; b &quot;c&quot;\">"
    "<item qty=\"2\">tea &lt;green&gt;</item><item qty=\"1\"/></order>";

TEST(CxxLayerWrite, WritesTheXmlTextToAStream) {
  Tree doc = Tree::Parse(kOrder);
  ASSERT_TRUE(doc);
  std::ostringstream out;
  ASSERT_TRUE(doc.Root().Write(out));
  EXPECT_EQ(out.str(), kOrder);
  ASSERT_TRUE(doc.Root().Child(0)->Write(out << '\n'));
  EXPECT_EQ(out.str(),
            std::string(kOrder) + "\n<item qty=\"2\">tea &lt;green&gt;</item>");

  std::ostringstream failed;
  failed.setstate(std::ios::badbit);
  EXPECT_FALSE(doc.Root().Write(failed));
  EXPECT_EQ(failed.str(), "");

  FullBuffer full(10);
  std::ostream small(&full);
  EXPECT_FALSE(doc.Root().Write(small));
  EXPECT_EQ(full.taken, std::string(kOrder).substr(0, 10));
}

TEST(CxxLayerWrite, WriteFileReplacesTheFileAndReadsBack) {
  Tree doc = Tree::Parse(kOrder);
  ASSERT_TRUE(doc);
  TempFile file;
  file.Write(std::string(3 * kPiece, 'x'));  // longer than what replaces it
  ASSERT_TRUE(doc.Root().WriteFile(file.path()));
  EXPECT_EQ(file.Read(), kOrder);
  Tree back = Tree::ParseFile(file.path());
  ASSERT_TRUE(back);
  EXPECT_EQ(back.Root().Xml(), doc.Root().Xml());

  EXPECT_FALSE(doc.Root().WriteFile(::testing::TempDir() +
                                    "kivxml-no-such-folder/out.xml"));
  EXPECT_FALSE(doc.Root().WriteFile(""));
  EXPECT_FALSE(doc.Root().WriteFile(nullptr));
}

}  // namespace
