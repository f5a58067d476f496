// One input document, read whole before any timing starts.
#ifndef KIVXML_BENCH_CORPUS_H
#define KIVXML_BENCH_CORPUS_H

#include <string>

namespace kivbench {

struct Corpus {
  std::string name;  // file name without ".xml"
  std::string text;  // the bytes, NUL-terminated through std::string
};

}  // namespace kivbench

#endif
