// Differential: the same input through the library on two libexpats, this
// process's (the fuzz build's, normally the pinned one with our patches) and
// a peer process's (kivxml_fuzz_peer of a build on the other, normally the
// system's), named by KIVXML_FUZZ_PEER. Both parse the document whole and in
// the same pieces (differential.h); any difference in acceptance or in the
// tree is a finding. Where the newer libexpat refuses what the older takes,
// the library refuses it on both, so no difference is expected
// (SECURITY.md).
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "differential.h"

namespace {

using kivfuzz::ReadAll;
using kivfuzz::WriteAll;

int toPeer = -1;
int fromPeer = -1;

void StartPeer() {
  const char* peer = std::getenv("KIVXML_FUZZ_PEER");
  if (peer == nullptr || peer[0] == '\0') {
    std::fprintf(
        stderr,
        "KIVXML_FUZZ_PEER must name kivxml_fuzz_peer of the other build\n");
    std::exit(2);
  }
  int in[2], out[2];
  FUZZ_CHECK(pipe(in) == 0 && pipe(out) == 0);
  const pid_t pid = fork();
  FUZZ_CHECK(pid >= 0);
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    close(in[0]);
    close(in[1]);
    close(out[0]);
    close(out[1]);
    execl(peer, peer, static_cast<char*>(nullptr));
    std::perror(peer);
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  toPeer = in[1];
  fromPeer = out[0];
  // A peer that dies shows as a failed write or read, not as SIGPIPE.
  signal(SIGPIPE, SIG_IGN);
}

std::string PeerOutcome(const uint8_t* data, size_t size) {
  const uint32_t n = static_cast<uint32_t>(size);
  uint32_t got = 0;
  std::string out;
  bool ok = WriteAll(toPeer, &n, sizeof n) && WriteAll(toPeer, data, size) &&
            ReadAll(fromPeer, &got, sizeof got);
  if (ok) {
    out.resize(got);
    ok = ReadAll(fromPeer, &out[0], got);
  }
  if (!ok) {
    std::fprintf(stderr, "the peer process died (its own report is above)\n");
    std::abort();
  }
  return out;
}

// Bit 4 of byte 0 makes the rest of the input (after the split points) a
// program for a document with an internal subset whose entities refer to
// each other and hold markup, balanced and not: the shapes where libexpat
// releases differ most, and that random bytes rarely reach.
class EntityDocument {
 public:
  EntityDocument(const uint8_t* program, size_t size)
      : at_(program), end_(program + size) {}

  std::string Build() {
    static const char* const kDeclarations[] = {
        "",
        "<?xml version='1.0'?>",
        "<?xml version=''?>",
        "<?xml version=\"1.0\" standalone='yes'?>",
        "<?xml version='1.1' encoding='UTF-8'?>",
        "<?xml version='1.0' standalone='no'?>",
    };
    const unsigned flags = Take();
    std::string doc = kDeclarations[flags % 6];
    doc +=
        (flags & 8u) != 0 ? "<!DOCTYPE t0 SYSTEM 't.dtd' [" : "<!DOCTYPE t0 [";
    entities_ = 1 + Take() % 6;
    for (unsigned i = 0; i < entities_; ++i) {
      doc += "<!ENTITY g" + std::to_string(i) + " \"";
      for (unsigned n = Take() % 6; n > 0; --n) doc += Piece(i);
      // Bit 5: each entity but the first opens an element of its own and
      // ends with a reference, the shape some releases do not check.
      if ((flags & 32u) != 0 && i > 0)
        doc +=
            "<t" + std::to_string(i % 3) + ">&g" + std::to_string(i - 1) + ";";
      doc += "\">";
    }
    if ((flags & 16u) != 0) doc += "<!ENTITY x SYSTEM 'x.ent'>";
    doc += "]><t0>";
    for (unsigned n = Take() % 8; n > 0; --n) doc += Piece(kInBody);
    doc += "</t0>";
    return doc;
  }

 private:
  unsigned Take() { return at_ < end_ ? *at_++ : 0u; }

  static constexpr unsigned kInBody = ~0u;

  // Text, markup or a reference, in the text of entity `owner` or in the
  // body; element names t0..t2, entities g0..gN. Entity gI opens and closes
  // elements named t(I % 3) in the last two kinds, so that a reference in
  // the body can close what the entity left open.
  std::string Piece(unsigned owner) {
    // @ stands for an element name, $ for an entity's.
    static const char* const kPieces[] = {
        "x",          "<@>",   "</@>",    "<@/>",       "&$;",
        "&$;",        "&amp;", "&#60;@>", "<!--<@>-->", "<![CDATA[</@>]]>",
        "<@ a='/>'>", "&u;",   " ",       "&x;",        "<@>&$;",
        "&$;</@>",
    };
    const unsigned kind = Take();
    const unsigned high = kind >> 4;
    unsigned tag = high % 3;
    if (kind % 16 == 14) tag = owner == kInBody ? 0 : owner % 3;
    if (kind % 16 == 15) tag = high % entities_ % 3;
    const std::string name = "t" + std::to_string(tag);
    const std::string entity = "g" + std::to_string(high % entities_);
    std::string piece;
    for (const char* p = kPieces[kind % 16]; *p != '\0'; ++p) {
      piece += *p == '@' ? name : *p == '$' ? entity : std::string(1, *p);
    }
    return piece;
  }

  const uint8_t* at_;
  const uint8_t* end_;
  unsigned entities_ = 1;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartPeer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t header = size ? 1 + 2 * (data[0] & 7u) : 0;
  if (header > size) return 0;
  std::string input(reinterpret_cast<const char*>(data), size);
  if ((data[0] & 16u) != 0) {
    input.resize(header);
    input += EntityDocument(data + header, size - header).Build();
  }
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(input.data());
  const std::string mine = kivfuzz::Outcome(bytes, input.size());
  const std::string theirs = PeerOutcome(bytes, input.size());
  if (mine == theirs) return 0;
  std::fprintf(stderr,
               "the two libexpats differ\ndocument:\n%s\nthis process:\n%s\n"
               "the peer:\n%s\n",
               input.substr(header).c_str(), mine.c_str(), theirs.c_str());
  std::abort();
}
