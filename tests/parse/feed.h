// Helpers for the parsing tests: run a document through the library whole or
// in pieces and give back the tree in the compact notation.
#ifndef KIVXML_TESTS_PARSE_FEED_H
#define KIVXML_TESTS_PARSE_FEED_H

#include <cstddef>
#include <string>
#include <vector>

#include "kivxml.h"
#include "tree_notation.h"

namespace kivtest {

// kivXMLFromString on doc: the tree's notation, or "null".
inline std::string ParseWhole(const std::string& doc) {
  XMLTag* tree = kivXMLFromString(doc.c_str());
  std::string described = Describe(tree);
  std::string parents = tree != nullptr ? CheckParents(tree) : "";
  kivDeleteXMLTag(tree);
  return parents.empty() ? described : described + " (" + parents + ")";
}

struct FeedResult {
  std::vector<int> answers;  // kivParserXMLBuffer's answer to each piece
  std::string tree;          // the detached document element, or "null"
};

// Feeds the pieces in order through one handle, the last one flagged final;
// with zeroFinal all are unflagged and a zero-length final piece follows.
inline FeedResult FeedPieces(const std::vector<std::string>& pieces,
                             bool zeroFinal = false) {
  FeedResult result;
  XMLParser* parser = kivCreateXMLParser();
  if (parser == nullptr) return result;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    bool last = !zeroFinal && i + 1 == pieces.size();
    result.answers.push_back(
        kivParserXMLBuffer(parser, pieces[i].data(),
                           static_cast<int>(pieces[i].size()), last ? 1 : 0));
  }
  if (zeroFinal) result.answers.push_back(kivParserXMLBuffer(parser, "", 0, 1));
  XMLTag* tree = kivGetParserXML(parser, 1);
  kivDeleteXMLParser(parser);
  result.tree = Describe(tree);
  kivDeleteXMLTag(tree);
  return result;
}

// doc cut into pieces of `size` bytes (the last may be shorter).
inline std::vector<std::string> Chunks(const std::string& doc,
                                       std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < doc.size(); at += size)
    pieces.push_back(doc.substr(at, size));
  if (pieces.empty()) pieces.push_back("");
  return pieces;
}

// doc cut in two at `at` (either piece may be empty).
inline std::vector<std::string> SplitAt(const std::string& doc,
                                        std::size_t at) {
  return {doc.substr(0, at), doc.substr(at)};
}

// The rule for a refused document: some answer is 0, every answer after the
// first 0 is 0 too, and the final piece's answer is 0. Empty when it holds.
inline std::string CheckRefused(const FeedResult& result) {
  bool failed = false;
  for (std::size_t i = 0; i < result.answers.size(); ++i) {
    if (result.answers[i] == 0) failed = true;
    if (failed && result.answers[i] != 0)
      return "piece " + std::to_string(i) + " accepted after a failure";
  }
  if (!failed) return "every piece accepted";
  if (result.tree != "null") return "a tree was left: " + result.tree;
  return "";
}

}  // namespace kivtest

#endif
