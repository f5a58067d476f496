// Differential: the same input through the library on two libexpats, this
// process's (the fuzz build's, normally the pinned one with our patches) and
// a peer process's (kivxml_fuzz_peer of a build on the other, normally the
// system's), named by KIVXML_FUZZ_PEER. Both parse the document whole and in
// the same pieces (differential.h); any difference in acceptance or in the
// tree is a finding, except the differences listed in ExpectedDifference,
// which follow from the versions (SECURITY.md lists them).
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// The XML declaration that opens the document, up to its "?>", with the NUL
// bytes of UTF-16 left out; empty when the document opens with none.
std::string Declaration(const std::string& doc) {
  std::string ascii;
  for (size_t i = 0; i < doc.size() && i < 512; ++i) {
    if (doc[i] != '\0') ascii += doc[i];
  }
  const size_t start = ascii.find("<?xml");
  // Only a byte order mark may come before it.
  if (start == std::string::npos || start > 3) return "";
  const size_t end = ascii.find("?>", start);
  return ascii.substr(
      start, end == std::string::npos ? std::string::npos : end - start);
}

// Whether the declaration gives version="" (or '').
bool EmptyVersion(const std::string& declaration) {
  size_t at = declaration.find("version");
  if (at == std::string::npos) return false;
  at += 7;
  auto skipSpace = [&] {
    while (at < declaration.size() &&
           std::strchr(" \t\r\n", declaration[at]) != nullptr)
      ++at;
  };
  skipSpace();
  if (at >= declaration.size() || declaration[at] != '=') return false;
  ++at;
  skipSpace();
  return at + 1 < declaration.size() &&
         (declaration[at] == '"' || declaration[at] == '\'') &&
         declaration[at + 1] == declaration[at];
}

const char kRefused[] = "whole 0\npieces 0";

// Differences that follow from the gap between the two libexpats, not from a
// fault: mine is this process's outcome (the newer libexpat), theirs the
// peer's. Each is listed in SECURITY.md.
bool ExpectedDifference(const std::string& doc, const std::string& mine,
                        const std::string& theirs) {
  // 2.8.3 refuses an empty version in the XML declaration, 2.5.0 takes it.
  if (mine == kRefused && theirs != kRefused && EmptyVersion(Declaration(doc)))
    return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartPeer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string mine = kivfuzz::Outcome(data, size);
  const std::string theirs = PeerOutcome(data, size);
  if (mine == theirs) return 0;
  const size_t header = size ? 1 + 2 * (data[0] & 7u) : 0;
  const std::string doc(
      reinterpret_cast<const char*>(data) + std::min(header, size),
      size - std::min(header, size));
  if (ExpectedDifference(doc, mine, theirs)) return 0;
  std::fprintf(stderr,
               "the two libexpats differ\nthis process:\n%s\nthe peer:\n%s\n",
               mine.c_str(), theirs.c_str());
  std::abort();
}
