#ifndef KIVXML_TESTS_MEMORY_PAGED_DOCUMENT_H
#define KIVXML_TESTS_MEMORY_PAGED_DOCUMENT_H

#include <string>

namespace kivtest {

// A document large enough that its parse takes several pages, with long
// names, values and attributes (kept in pages) and short ones (inline).
inline std::string PagedDocument(int records) {
  std::string doc = "<records-with-a-long-root-name>";
  for (int i = 0; i < records; ++i) {
    const std::string n = std::to_string(i);
    doc += "<record id=\"" + n + "\" note=\"a note on record " + n +
           " that is long\"><name>short " + n +
           "</name><text>a value that is longer than an inline string " + n +
           "</text>mixed <b>bold</b> content of record " + n + "</record>";
  }
  return doc + "</records-with-a-long-root-name>";
}

}  // namespace kivtest

#endif
