// Trees used on different threads stay independent: eight threads each parse,
// copy, edit, move elements between their own trees and free them, through
// the exports, and hand one copy to the next thread, which frees it there (a
// tree's memory may be given back on another thread than the one that made
// it). Meant for ThreadSanitizer (.ci/tsan.sh); in an ordinary build it still
// checks that every thread's trees come out as they would alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kivxml.h"

namespace {

constexpr int kThreads = 8;
constexpr int kRounds = 12;
constexpr int kItems = 200;
constexpr int kMoved = 50;

std::string Document(int thread) {
  std::string doc = "<root thread=\"" + std::to_string(thread) + "\">";
  for (int i = 0; i < kItems; ++i) {
    std::string n = std::to_string(i);
    doc += "<item id=\"" + n + "\" long=\"a value longer than fifteen bytes " +
           n + "\">text of item " + n + "<sub>" + n + "</sub></item>";
  }
  return doc + "</root>";
}

XMLTag* ParseInPieces(const std::string& doc) {
  XMLParser* parser = kivCreateXMLParser();
  if (parser == nullptr) return nullptr;
  bool ok = true;
  for (size_t at = 0; ok && at < doc.size(); at += 97) {
    size_t n = std::min<size_t>(97, doc.size() - at);
    ok = kivParserXMLBuffer(parser, doc.data() + at, static_cast<int>(n), 0) ==
         1;
  }
  XMLTag* root = nullptr;
  if (ok && kivParserXMLBuffer(parser, "", 0, 1) == 1) {
    root = kivGetParserXML(parser, 1);
  }
  kivDeleteXMLParser(parser);
  return root;
}

// One thread's hand-over slot: the next thread takes what is left there.
struct Slot {
  std::mutex lock;
  XMLTag* tree = nullptr;
};

// One round; returns the text of the edited tree, or an error starting "!".
std::string Round(const std::string& doc, int round) {
  XMLTag* a =
      round % 2 == 0 ? kivXMLFromString(doc.c_str()) : ParseInPieces(doc);
  if (a == nullptr) return "!parse";
  XMLTag* b = kivCloneXMLTag(a);
  if (b == nullptr) return "!copy";
  for (int i = 0; i < kItems; ++i) {
    XMLTag* item = kivGetXMLTagSubTag(b, i, 0);
    if (kivSetXMLTagValue(item, "edited, and longer than the inline room") !=
            1 ||
        kivSetXMLTagAttr(item, "copy", "yes") != 1) {
      return "!edit";
    }
  }
  // Elements of a move into b (each leaves a's list), one of b's into a.
  for (int i = 0; i < kMoved; ++i) {
    if (kivAddXMLTagSubTag(b, -1, kivGetXMLTagSubTag(a, 0, 0)) == nullptr) {
      return "!move";
    }
  }
  if (kivAddXMLTagSubTag(a, 0, kivGetXMLTagSubTag(b, 0, 0)) == nullptr) {
    return "!move back";
  }
  // A detached subtree outlives the tree it came from.
  XMLTag* kept = kivGetXMLTagSubTag(a, 1, 1);
  if (kept == nullptr || kivGetXMLTagParentTag(kept) != nullptr) {
    return "!detach";
  }
  kivDeleteXMLTag(a);
  if (kivAddXMLTagSubTag(b, 0, kept) != kept) return "!adopt";
  if (kivGetXMLTagSubTagCount(b) != kItems + kMoved) return "!count";
  const char* text = kivXMLToString(b);
  std::string out = text == nullptr ? "!write" : text;
  kivDeleteXMLTag(b);
  return out;
}

TEST(Threads, EightThreadsKeepTheirTreesApart) {
  std::vector<Slot> slots(kThreads);
  std::vector<std::string> failures(kThreads);
  std::vector<std::string> firstText(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string doc = Document(t);
      for (int round = 0; round < kRounds && failures[t].empty(); ++round) {
        std::string text = Round(doc, round);
        if (text[0] == '!') {
          failures[t] = "round " + std::to_string(round) + ": " + text;
        } else if (round == 0) {
          firstText[t] = text;
        } else if (text != firstText[t]) {
          failures[t] = "round " + std::to_string(round) + " wrote other text";
        }
        // Hand a copy of this thread's document on; free the one the
        // previous thread left.
        XMLTag* gift = kivXMLFromString(doc.c_str());
        XMLTag* taken = nullptr;
        {
          std::lock_guard<std::mutex> hold(slots[t].lock);
          std::swap(slots[t].tree, gift);
        }
        kivDeleteXMLTag(gift);
        {
          Slot& previous = slots[(t + kThreads - 1) % kThreads];
          std::lock_guard<std::mutex> hold(previous.lock);
          std::swap(previous.tree, taken);
        }
        kivDeleteXMLTag(taken);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (Slot& slot : slots) kivDeleteXMLTag(slot.tree);

  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], "") << "thread " << t;
    // Each tree kept its own thread's content: what a lone round writes.
    EXPECT_EQ(firstText[t], Round(Document(t), 0)) << "thread " << t;
    EXPECT_NE(firstText[t].find("thread=\"" + std::to_string(t) + "\""),
              std::string::npos);
  }
}

}  // namespace
