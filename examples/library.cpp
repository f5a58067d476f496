// Reads the library list from the file named on the command line, prints
// what each shelf holds, adds a summary and writes the list out again.
#include <iomanip>
#include <iostream>
#include <optional>

#include <kivxml.hpp>

// Exits with 2 on a wrong argument count, 1 when reading, building the summary or writing fails,
// and 0 otherwise. The shelf report and the XML both go to standard output, report first.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: library FILE\n";
    return 2;
  }
  kivxml::Tree library = kivxml::Tree::ParseFile(argv[1]);
  if (!library) {
    std::cerr << argv[1] << ": unreadable or not well-formed\n";
    return 1;
  }

  // These run over all shelves, while worth starts again at zero for each one.
  int books = 0, pages = 0, lent = 0;
  for (kivxml::Element shelf : library.Root().Children("shelf")) {
    std::cout << shelf.ChildValue("label").value_or("(no label)") << '\n';
    double worth = 0;
    for (kivxml::Element book : shelf.Children("book")) {
      ++books;
      pages += book.AttrAs("pages", 0);
      worth += book.AttrAs("price", 0.0);
      std::cout << "  " << book.Value();
      // The optional tests for presence, not value, so a year of 0 still prints as a year.
      if (std::optional<int> year = book.AttrAs<int>("year")) {
        std::cout << " (" << *year << ')';
      } else {
        std::cout << " (year \"" << book.Attr("year").value_or("")
                  << "\" is no number)";
      }
      if (book.AttrAs("lent", false)) {
        std::cout << ", lent";
        ++lent;
      }
      std::cout << '\n';
    }
    // Both manipulators stay set on std::cout; a worth of 7.5 prints as 7.50.
    std::cout << "  worth " << std::fixed << std::setprecision(2) << worth
              << '\n';
  }

  kivxml::Element summary = library.Root().AppendChild("summary");
  if (!summary.SetAttrs({{"books", books}, {"pages", pages}, {"lent", lent}})) {
    std::cerr << "out of memory\n";
    return 1;
  }
  // The newline is tested too, so a stream that has failed by then ends in status 1.
  if (!library.Root().Write(std::cout) || !(std::cout << '\n')) return 1;
  return 0;
}
