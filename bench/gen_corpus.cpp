// Writes the benchmark corpora into a directory: generated documents of known
// shape (the same bytes for the same seed and scale, on every machine) and
// copies of a few real documents found on the machine.
//
//   kivxml_gen_corpus OUTDIR [--scale=F] [--seed=N] [--no-real]
//
// --scale multiplies every generated size (1 gives the full corpora: records
// and text of about 50 MB each; 0.001 gives tiny ones for a smoke run).

#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/stat.h>

#include "read_file.h"

namespace {

// splitmix64: small, fast and the same everywhere.
class Random {
 public:
  // Equal seeds give equal sequences, because this one word is the whole state and each draw
  // depends on nothing else.
  explicit Random(uint64_t seed) : state_(seed) {}
  uint64_t Next() {
    // The state moves on by a fixed odd step, so it visits all 2^64 values before repeating; the
    // shifts and multiplications below only scramble the returned copy.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  uint32_t Range(uint32_t lo, uint32_t hi) {
    // The width is computed in 64 bits so that the full range 0 to 4294967295 gives 2^32 and not
    // 0, which would divide by zero. Callers must keep lo <= hi.
    return lo + static_cast<uint32_t>(Next() % (uint64_t{hi} - lo + 1));
  }
  // Range gives 0 to 99, so 10 is true for the ten values 0 to 9, 0 is never true and 100 always
  // is.
  bool Chance(uint32_t percent) { return Range(0, 99) < percent; }

 private:
  uint64_t state_;
};

const char* const kWords[] = {
    "alpha",   "bravo",   "charlie", "delta",  "echo",    "foxtrot", "golf",
    "hotel",   "india",   "juliet",  "kilo",   "lima",    "mike",    "november",
    "oscar",   "papa",    "quebec",  "romeo",  "sierra",  "tango",   "uniform",
    "victor",  "whiskey", "xray",    "yankee", "zulu",    "the",     "of",
    "and",     "to",      "in",      "is",     "that",    "for",     "it",
    "as",      "with",    "was",     "on",     "be",      "by",      "this",
    "river",   "stone",   "market",  "winter", "library", "number",  "signal",
    "quickly", "between", "without", "measure"};
// Word takes its draw modulo this count, so adding or removing a word changes the generated bytes
// for a given seed.
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

const char* Word(Random& r) {
  return kWords[r.Next() % kWordCount];
}

// Puts single spaces between the words and none at either end, so callers add their own separators
// around a run. Each word costs one draw.
void AppendWords(std::string& out, Random& r, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    if (i > 0) out += ' ';
    out += Word(r);
  }
}

void AppendNumber(std::string& out, uint64_t n) {
  out += std::to_string(n);
}

// Opened in binary mode so that line ends are written as they stand and the bytes match on every
// platform.
bool WriteFile(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(),
                 std::strerror(errno));
    return false;
  }
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose stands first in the condition so that the file is closed even after a short write; its
  // result counts because buffered bytes may fail to reach the disk only here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok) std::fprintf(stderr, "write failed: %s\n", path.c_str());
  return ok;
}

// Data-like records: many small elements with 3 to 6 attributes and short
// text, laid out on indented lines as exported data usually is.
std::string Records(Random& r, size_t targetBytes) {
  static const char* const kKinds[] = {"order", "invoice", "refund", "quote"};
  static const char* const kFields[] = {"name", "city",   "note",
                                        "code", "amount", "state"};
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<records>\n";
  uint64_t id = 0;
  // The size is checked between records, so the output passes the target by up to one record plus
  // the closing tag. A target below the header's length gives a root with no records, which is
  // still well-formed.
  while (out.size() < targetBytes) {
    ++id;
    out += "  <record id=\"";
    AppendNumber(out, id);
    out += "\" kind=\"";
    out += kKinds[r.Next() % 4];
    out += "\" ts=\"";
    AppendNumber(out, 1600000000 + r.Range(0, 99999999));
    out += '"';
    // The optional attributes build on each other: 0 adds none, 1 adds owner, 2 adds owner and
    // score, 3 adds ref as well. With the three fixed ones that makes 3 to 6.
    uint32_t extra = r.Range(0, 3);
    if (extra > 0) {
      out += " owner=\"";
      out += Word(r);
      out += '"';
    }
    if (extra > 1) {
      out += " score=\"";
      AppendNumber(out, r.Range(0, 1000));
      out += '"';
    }
    if (extra > 2) {
      out += " ref=\"R-";
      AppendNumber(out, r.Range(0, 999999));
      out += '"';
    }
    out += ">\n";
    uint32_t fields = r.Range(2, 4);
    for (uint32_t f = 0; f < fields; ++f) {
      // Fields are drawn independently, so one record can hold the same field name twice.
      const char* field = kFields[r.Next() % 6];
      out += "    <";
      out += field;
      if (r.Chance(10)) out += " unit=\"EUR\"";
      out += '>';
      AppendWords(out, r, r.Range(1, 3));
      out += "</";
      out += field;
      out += ">\n";
    }
    out += "  </record>\n";
  }
  out += "</records>\n";
  return out;
}

// Document-like text: long runs of prose with entities, character
// references, inline markup and CDATA sections.
std::string Text(Random& r, size_t targetBytes) {
  std::string out =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<book lang=\"en\">\n";
  uint32_t chapter = 0;
  while (out.size() < targetBytes) {
    ++chapter;
    out += "<chapter n=\"";
    AppendNumber(out, chapter);
    out += "\"><title>";
    AppendWords(out, r, r.Range(2, 6));
    out += "</title>\n";
    uint32_t paras = r.Range(5, 20);
    // The target is checked here too, so that a long chapter stops soon after reaching it; the
    // chapter's end tag is still written below.
    for (uint32_t p = 0; p < paras && out.size() < targetBytes; ++p) {
      out += "<para>";
      uint32_t sentences = r.Range(3, 12);
      for (uint32_t s = 0; s < sentences; ++s) {
        AppendWords(out, r, r.Range(6, 24));
        // Values 0 to 4 each pick one kind of markup, a tenth of the sentences apiece, and 5 to 9
        // leave the other half as plain prose.
        switch (r.Range(0, 9)) {
          case 0:
            out += " &amp; ";
            break;
          case 1:
            out += " &lt;tag&gt; ";
            break;
          case 2:
            // Written as a character reference, so the file itself stays pure ASCII while a parser
            // has to produce a non-ASCII character.
            out += " caf&#233; ";
            break;
          case 3:
            out += " <em>";
            AppendWords(out, r, 2);
            out += "</em> ";
            break;
          case 4:
            out += " <![CDATA[if (a < b && c > d) { x = \"y\"; }]]> ";
            break;
          default:
            break;
        }
        out += ". ";
      }
      out += "</para>\n";
    }
    out += "</chapter>\n";
  }
  out += "</book>\n";
  return out;
}

// One root with `count` children.
std::string Wide(size_t count) {
  std::string out = "<list>";
  for (size_t i = 0; i < count; ++i) {
    out += "<item n=\"";
    AppendNumber(out, i);
    out += "\">v</item>";
  }
  out += "</list>\n";
  return out;
}

// `depth` elements, each inside the one before.
std::string Deep(size_t depth) {
  std::string out;
  // A level takes at most 16 bytes: 6 up to the opening quote, 3 digits, 3 for the rest of the
  // start tag and its text, 4 for the end tag. So 24 per level avoids any regrowth.
  out.reserve(depth * 24);
  for (size_t i = 0; i < depth; ++i) {
    out += "<d l=\"";
    // The remainder keeps the number within three digits, so the bytes per level do not grow with
    // depth; level 1234 is written as 234.
    AppendNumber(out, i % 1000);
    out += "\">t";
  }
  for (size_t i = 0; i < depth; ++i) out += "</d>";
  out += '\n';
  return out;
}

// Elements with many attributes whose values all need escaping.
std::string Attributes(Random& r, size_t targetBytes) {
  // The last two entries are literal characters, which are legal inside a double-quoted value. The
  // draw below is modulo 7 and must follow the length of this list.
  static const char* const kSpecial[] = {"&amp;",  "&lt;", "&gt;", "&quot;",
                                         "&apos;", "'",    ">"};
  std::string out = "<attrs>\n";
  uint64_t n = 0;
  while (out.size() < targetBytes) {
    out += "<e";
    uint32_t count = r.Range(8, 16);
    for (uint32_t a = 0; a < count; ++a) {
      out += " a";
      // Numbering by position keeps the names within an element distinct, since a repeated
      // attribute name would make the document ill-formed.
      AppendNumber(out, a);
      out += "=\"";
      uint32_t parts = r.Range(1, 4);
      for (uint32_t p = 0; p < parts; ++p) {
        out += Word(r);
        out += kSpecial[r.Next() % 7];
      }
      out += '"';
    }
    // Elements 4, 8, 12 and so on get text and an end tag; the others are written as empty
    // elements.
    if (++n % 4 == 0) {
      out += '>';
      AppendWords(out, r, 3);
      out += "</e>\n";
    } else {
      out += "/>\n";
    }
  }
  out += "</attrs>\n";
  return out;
}

// ---- real documents ----

bool WellFormed(const std::string& text) {
  // No handlers are set, so expat parses the text merely for its verdict; the final flag of 1
  // makes an unfinished document an error too.
  XML_Parser p = XML_ParserCreate(nullptr);
  if (p == nullptr) return false;
  bool ok = XML_Parse(p, text.data(), static_cast<int>(text.size()), 1) ==
            XML_STATUS_OK;
  XML_ParserFree(p);
  return ok;
}

void FindXml(const std::string& dir, int depth,
             std::vector<std::pair<off_t, std::string>>& found) {
  // The starting folder is depth 0, so folders down to six levels below it are read. A folder that
  // cannot be opened is skipped without a message.
  if (depth > 6) return;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) return;
  while (dirent* e = readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    std::string path = dir + "/" + name;
    struct stat st;
    // lstat does not follow symbolic links, so a link counts as neither folder nor file; this
    // keeps the search out of link cycles.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      FindXml(path, depth + 1, found);
    } else if (S_ISREG(st.st_mode) && name.size() > 4 &&
               name.compare(name.size() - 4, 4, ".xml") == 0) {
      found.emplace_back(st.st_size, path);
    }
  }
  closedir(d);
}

// The largest well-formed XML files under the usual Debian data folders.
int CopyReal(const std::string& outDir, size_t wanted) {
  std::vector<std::pair<off_t, std::string>> found;
  FindXml("/usr/share/xml", 0, found);
  FindXml("/usr/share/mime", 0, found);
  // Largest first, with ties settled by path, because readdir returns names in no fixed order.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
    return a.first != b.first ? a.first > b.first : a.second < b.second;
  });
  size_t copied = 0;
  std::string text;
  for (const auto& [size, path] : found) {
    if (copied == wanted) break;
    // Files that cannot be read or parsed do not count towards `wanted`; the next largest is tried
    // instead.
    if (!kivbench::ReadFile(path, text) || !WellFormed(text)) continue;
    std::string base = path.substr(path.rfind('/') + 1);
    base = base.substr(0, base.size() - 4);
    // A file called a_b.c.xml therefore becomes real-a-b-c.xml.
    for (char& c : base) {
      if (c == '.' || c == '_') c = '-';
    }
    if (!WriteFile(outDir + "/real-" + base + ".xml", text)) return 1;
    std::printf("real-%s.xml  %zu bytes  (%s)\n", base.c_str(), text.size(),
                path.c_str());
    ++copied;
  }
  if (copied == 0) std::printf("no real XML documents found; none copied\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: %s OUTDIR [--scale=F] [--seed=N] [--no-real]\n",
                 argv[0]);
    return 2;
  }
  std::string outDir = argv[1];
  double scale = 1.0;
  uint64_t seed = 20240611;
  bool real = true;
  for (int i = 2; i < argc; ++i) {
    if (std::strncmp(argv[i], "--scale=", 8) == 0) {
      scale = std::strtod(argv[i] + 8, nullptr);
    } else if (std::strncmp(argv[i], "--seed=", 7) == 0) {
      seed = std::strtoull(argv[i] + 7, nullptr, 10);
    } else if (std::strcmp(argv[i], "--no-real") == 0) {
      real = false;
    } else {
      std::fprintf(stderr, "unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  // Written as a negation so that NaN is refused too. Text that is not a number arrives here as 0
  // and is refused as well.
  if (!(scale > 0)) {
    std::fprintf(stderr, "--scale must be positive\n");
    return 2;
  }
  // The result is ignored because the folder may already exist; if it could not be created, the
  // first WriteFile reports the failure.
  mkdir(outDir.c_str(), 0755);

  // Fractions are cut off and the result is at least 1: at scale 0.001, 50e6 bytes become 50000,
  // and at 0.00001, 10000 levels become 1.
  auto sized = [scale](double n) {
    return std::max<size_t>(1, static_cast<size_t>(n * scale));
  };
  struct Item {
    std::string name;
    std::string text;
  };
  // Each generator gets its own stream so that one's size never shifts
  // another's bytes.
  std::vector<Item> items;
  {
    Random r(seed ^ 1);
    items.push_back({"records", Records(r, sized(50e6))});
  }
  {
    Random r(seed ^ 2);
    items.push_back({"text", Text(r, sized(50e6))});
  }
  {
    Random r(seed ^ 3);
    items.push_back({"attrs", Attributes(r, sized(20e6))});
  }
  // The scale pairs: the same shape at ten times the size.
  items.push_back({"wide-100k", Wide(sized(100000))});
  // The names tell the size at scale 1 and stay the same at other scales. These four documents use
  // no random draws, so the seed does not affect them.
  items.push_back({"wide-1m", Wide(sized(1000000))});
  items.push_back({"deep-10k", Deep(sized(10000))});
  items.push_back({"deep-100k", Deep(sized(100000))});

  // Each document is checked before it is written, and the first failure ends the run, leaving the
  // files already written in place.
  for (const Item& item : items) {
    if (!WellFormed(item.text)) {
      std::fprintf(stderr, "generated %s is not well-formed\n",
                   item.name.c_str());
      return 1;
    }
    if (!WriteFile(outDir + "/" + item.name + ".xml", item.text)) return 1;
    std::printf("%s.xml  %zu bytes\n", item.name.c_str(), item.text.size());
  }
  return real ? CopyReal(outDir, 3) : 0;
}
