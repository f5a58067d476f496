// How the edits that must cost linear time scale: each is timed at N and at
// 10 N, and the ratio printed (about 10 when the cost per call stays
// constant, about 100 when it grows with the list).
//
//   kivxml_bench_scaling [N [lookups]]   (default 20000; "lookups": only
//                                         the table of lookups by name)
//
// front-detach   detach child 0 of N children, N times
// front-delete   kivDelXMLTagSubTag of child 0, N times
// front-insert   insert at index 0, N times
// set-by-name    kivSetXMLTagAttr with N distinct names on one element
// get-by-name    kivGetXMLTagAttr of each of N parsed attributes
// deep-add       a parent with one child added at the bottom of a chain, N
// times
//
// Then the cost of one lookup by name on elements of K attributes, around
// the size at which an element starts indexing its names.

#include <kivxml.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

XMLTag* Wide(int n) {
  XMLTag* parent = kivCreateXMLTag("p");
  for (int i = 0; i < n; ++i)
    kivAddXMLTagSubTag(parent, -1, kivCreateXMLTag("c"));
  return parent;
}

std::vector<std::string> Names(int n) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) names.push_back("attribute" + std::to_string(i));
  return names;
}

// Each case: set up (untimed), run n calls (timed), clean up (untimed).
struct Case {
  const char* name;
  std::function<double(int n)> run;
};

double FrontDetach(int n) {
  XMLTag* parent = Wide(n);
  std::vector<XMLTag*> taken(static_cast<size_t>(n));
  Clock::time_point start = Clock::now();
  for (int i = 0; i < n; ++i) taken[i] = kivGetXMLTagSubTag(parent, 0, 1);
  double s = Seconds(start);
  for (XMLTag* t : taken) kivDeleteXMLTag(t);
  kivDeleteXMLTag(parent);
  return s;
}

double FrontDelete(int n) {
  XMLTag* parent = Wide(n);
  Clock::time_point start = Clock::now();
  for (int i = 0; i < n; ++i)
    kivDelXMLTagSubTag(parent, kivGetXMLTagSubTag(parent, 0, 0));
  double s = Seconds(start);
  kivDeleteXMLTag(parent);
  return s;
}

double FrontInsert(int n) {
  XMLTag* parent = kivCreateXMLTag("p");
  std::vector<XMLTag*> fresh(static_cast<size_t>(n));
  for (XMLTag*& t : fresh) t = kivCreateXMLTag("c");
  Clock::time_point start = Clock::now();
  for (XMLTag* t : fresh) kivAddXMLTagSubTag(parent, 0, t);
  double s = Seconds(start);
  kivDeleteXMLTag(parent);
  return s;
}

double SetByName(int n) {
  const std::vector<std::string> names = Names(n);
  XMLTag* tag = kivCreateXMLTag("e");
  Clock::time_point start = Clock::now();
  for (const std::string& name : names)
    kivSetXMLTagAttr(tag, name.c_str(), "v");
  double s = Seconds(start);
  kivDeleteXMLTag(tag);
  return s;
}

double GetByName(int n) {
  const std::vector<std::string> names = Names(n);
  std::string doc = "<e";
  for (const std::string& name : names) doc += " " + name + "=\"v\"";
  doc += "/>";
  XMLTag* tag = kivXMLFromString(doc.c_str());
  size_t found = 0;
  Clock::time_point start = Clock::now();
  for (const std::string& name : names)
    found += kivGetXMLTagAttr(tag, name.c_str()) != nullptr;
  double s = Seconds(start);
  if (found != names.size()) std::fprintf(stderr, "lookups missed\n");
  kivDeleteXMLTag(tag);
  return s;
}

double DeepAdd(int n) {
  XMLTag* top = kivCreateXMLTag("top");
  std::vector<XMLTag*> pairs(static_cast<size_t>(n));
  for (XMLTag*& pair : pairs) {
    pair = kivCreateXMLTag("p");
    kivAddXMLTagSubTag(pair, 0, kivCreateXMLTag("q"));
  }
  XMLTag* bottom = top;
  Clock::time_point start = Clock::now();
  for (XMLTag* pair : pairs) {
    kivAddXMLTagSubTag(bottom, -1, pair);
    bottom = kivGetXMLTagSubTag(pair, 0, 0);
  }
  double s = Seconds(start);
  kivDeleteXMLTag(top);
  return s;
}

// Nanoseconds per lookup by name on elements of `k` attributes, each name
// looked up in turn.
double LookupNanos(int k) {
  const std::vector<std::string> names = Names(k);
  const int elements = 1000;
  std::vector<XMLTag*> tags;
  for (int e = 0; e < elements; ++e) {
    XMLTag* tag = kivCreateXMLTag("e");
    for (const std::string& name : names)
      kivAddXMLTagAttr(tag, name.c_str(), "v");
    tags.push_back(tag);
  }
  const int rounds = 2000000 / (elements * k) + 1;
  size_t found = 0;
  Clock::time_point start = Clock::now();
  for (int r = 0; r < rounds; ++r)
    for (XMLTag* tag : tags)
      for (const std::string& name : names)
        found += kivGetXMLTagAttr(tag, name.c_str()) != nullptr;
  double s = Seconds(start);
  if (found == 0) std::fprintf(stderr, "lookups missed\n");
  for (XMLTag* tag : tags) kivDeleteXMLTag(tag);
  return s * 1e9 / (double(rounds) * elements * k);
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 20000;
  if (n <= 0) {
    std::fprintf(stderr, "usage: kivxml_bench_scaling [N]\n");
    return 2;
  }
  const Case cases[] = {
      {"front-detach", FrontDetach}, {"front-delete", FrontDelete},
      {"front-insert", FrontInsert}, {"set-by-name", SetByName},
      {"get-by-name", GetByName},    {"deep-add", DeepAdd},
  };
  const bool lookupsOnly = argc > 2 && std::string(argv[2]) == "lookups";
  if (!lookupsOnly)
    std::printf("%-14s %12s %12s %8s\n", "case", "N", "10 N", "ratio");
  for (const Case& c : cases) {
    if (lookupsOnly) break;
    // The better of three runs each, against noise on a shared machine.
    double small = 1e30, large = 1e30;
    for (int run = 0; run < 3; ++run) {
      double s = c.run(n);
      double l = c.run(10 * n);
      if (s < small) small = s;
      if (l < large) large = l;
    }
    std::printf("%-14s %11.4fs %11.4fs %8.1f\n", c.name, small, large,
                large / small);
  }
  std::printf("\nlookup by name, ns per call\n");
  for (int k : {2, 4, 8, 12, 16, 17, 24, 31, 32, 48, 64}) {
    std::printf("%4d attributes %8.1f\n", k, LookupNanos(k));
  }
  return 0;
}
