"""The Python package python/kivxml against the built libraries.

ctest runs it from the source folder twice: as it is, and with
MALLOC_MMAP_THRESHOLD_=0, which puts every block above 4 GiB on a 64-bit
system, so a handle whose result type were missing (and cut to a C int)
would crash instead of passing by luck; KIVXML_LIBRARY and
KIVXML_FAULT_LIBRARY name the libraries. install_test.py runs it once more
against the package as pip installs it (KIVXML_TEST_INSTALLED names where),
with the libraries carried inside. The headers are read from the source tree.
"""

import ctypes
import gc
import io
import os
import re
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
INSTALLED = os.environ.get("KIVXML_TEST_INSTALLED")
if INSTALLED:
    sys.path.insert(0, INSTALLED)
else:
    sys.path.insert(0, os.path.join(ROOT, "python"))

import kivxml  # noqa: E402

HEADER = os.path.join(ROOT, "include", "kivxml.h")
FAULT_HEADER = os.path.join(ROOT, "include", "kivxml_fault.h")

# The C types of kivxml.h as the module's table must give them.
C_TYPES = {
    "XMLTag*": ctypes.c_void_p,
    "XMLParser*": ctypes.c_void_p,
    "const char*": ctypes.c_char_p,
    "int": ctypes.c_int,
    "void": None,
}
# kivxml_fault.h's: the text is a pointer to bytes that need no NUL, the
# reason a buffer the call writes.
FAULT_C_TYPES = {
    "const char*": ctypes.c_char_p,
    "int": ctypes.c_int,
    "size_t": ctypes.c_size_t,
    "int*": ctypes.POINTER(ctypes.c_int),
    "char*": ctypes.c_void_p,
}


def header_functions(header=HEADER, prefix="KIVXML", types=C_TYPES):
    """(name, result type, argument types) of every export in the header."""
    with open(header) as f:
        text = f.read()
    found = []
    pattern = re.compile(
        r"^%s_API\s+([^\n]+?)\s*%s_CALL\s+(\w+)\s*\(([^)]*)\)\s*;"
        % (prefix, prefix), re.M)
    for result, name, args in pattern.findall(text):
        params = [] if args.strip() in ("", "void") else [
            re.sub(r"\s*\w+$", "", a.strip()).replace(" *", "*")
            for a in args.split(",")
        ]
        found.append((name, types[result.replace(" *", "*")],
                      tuple(types[p] for p in params)))
    return found


class TableTest(unittest.TestCase):
    def test_table_agrees_with_the_header(self):
        # Names, order, result and argument types, as declared; an empty
        # list would mean the header's declarations were not found at all.
        declared = header_functions()
        self.assertTrue(declared)
        self.assertEqual(list(kivxml.FUNCTIONS), declared)

    def test_fault_table_agrees_with_its_header(self):
        declared = header_functions(FAULT_HEADER, "KIVXML_FAULT",
                                    FAULT_C_TYPES)
        self.assertEqual(len(declared), 2)
        # The text goes as a plain pointer, so bytes with a NUL pass whole.
        text, *rest = declared[0][2]
        self.assertEqual(list(kivxml.FAULT_FUNCTIONS),
                         [(declared[0][0], declared[0][1],
                           (ctypes.c_void_p, *rest)), declared[1]])

    def test_loaded_functions_have_their_types(self):
        for lib, table in ((kivxml.library(), kivxml.FUNCTIONS),
                           (kivxml.fault_library(), kivxml.FAULT_FUNCTIONS)):
            self.assertIsNotNone(lib)
            for name, restype, argtypes in table:
                function = getattr(lib, name)
                self.assertIs(function.restype, restype, name)
                self.assertEqual(tuple(function.argtypes), argtypes, name)

    @unittest.skipUnless(INSTALLED, "run from the source folder")
    def test_the_installed_package_and_the_libraries_it_carries(self):
        here = os.path.dirname(os.path.abspath(kivxml.__file__))
        self.assertEqual(here, os.path.join(os.path.abspath(INSTALLED),
                                            "kivxml"))
        for lib in (kivxml.library(), kivxml.fault_library()):
            self.assertEqual(os.path.dirname(lib._name), here)

    def test_package_version_is_the_projects(self):
        with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
            version = re.search(r"project\(kivXML VERSION ([0-9.]+)",
                                f.read()).group(1)
        with open(os.path.join(ROOT, "python", "pyproject.toml")) as f:
            self.assertIn(f'version = "{version}"', f.read())


class RawFunctionsTest(unittest.TestCase):
    """The C functions straight through the table, handles kept whole."""

    def test_handles_survive_the_round_trip(self):
        lib = kivxml.library()
        root = lib.kivXMLFromString(b'<a x="1"><b>t</b></a>')
        self.assertIsInstance(root, int)
        try:
            child = lib.kivGetXMLTagSubTag(root, 0, 0)
            self.assertEqual(lib.kivGetXMLTagParentTag(child), root)
            self.assertEqual(lib.kivGetXMLTagName(child), b"b")
            self.assertEqual(lib.kivGetXMLTagAttr(root, b"x"), b"1")
            self.assertIsNone(lib.kivGetXMLTagAttr(root, b"y"))
            self.assertEqual(
                lib.kivSetXMLTagAttrNameValue(root, 0, b"y", b"2"), 1)
            self.assertEqual(lib.kivGetXMLTagSubTag(root, -1, 0), None)
            copy = lib.kivCloneXMLTag(root)
            self.assertEqual(lib.kivAddXMLTagSubTag(root, -1, copy), copy)
            self.assertEqual(lib.kivXMLToString(root),
                             b'<a y="2"><b>t</b><a y="2"><b>t</b></a></a>')
        finally:
            lib.kivDeleteXMLTag(root)
        parser = lib.kivCreateXMLParser()
        self.assertEqual(lib.kivParserXMLBuffer(parser, b"<r/>", 4, 1), 1)
        doc = lib.kivGetParserXML(parser, 1)
        lib.kivDeleteXMLParser(parser)
        self.assertEqual(lib.kivGetXMLTagName(doc), b"r")
        lib.kivDeleteXMLTag(doc)
        # Null handles give the null results.
        self.assertIsNone(lib.kivGetXMLTagName(None))
        self.assertEqual(lib.kivGetXMLTagSubTagCount(None), 0)
        lib.kivDeleteXMLTag(None)


class ElementTest(unittest.TestCase):
    SHELF = (b'<shelf lang="en"><book id="1">Dune</book><note/>'
             b'<book id="2">Emma</book></shelf>')

    def test_walk_and_read(self):
        with kivxml.parse(self.SHELF) as doc:
            shelf = doc.root
            self.assertEqual(shelf.name, "shelf")
            self.assertEqual([c.name for c in shelf], ["book", "note", "book"])
            self.assertEqual(len(shelf), 3)
            self.assertEqual(shelf[-1].value, "Emma")
            self.assertEqual([b.attrs["id"] for b in shelf.children("book")],
                             ["1", "2"])
            self.assertEqual(shelf.find("note"), shelf[1])
            self.assertIsNone(shelf.find("missing"))
            self.assertEqual(shelf[0].parent, shelf)
            self.assertIsNone(shelf.parent)
            with self.assertRaises(IndexError):
                shelf[3]

    def test_attributes_as_a_dict_view(self):
        with kivxml.parse(b'<a x="1" y="2" z="3"/>') as doc:
            attrs = doc.root.attrs
            self.assertEqual(dict(attrs), {"x": "1", "y": "2", "z": "3"})
            self.assertEqual(list(attrs), ["x", "y", "z"])
            self.assertIn("y", attrs)
            self.assertNotIn("w", attrs)
            self.assertEqual(attrs.get("w", "none"), "none")
            attrs["y"] = "20"  # keeps its place
            attrs["w"] = "4"  # appended
            del attrs["x"]
            with self.assertRaises(KeyError):
                del attrs["x"]
            with self.assertRaises(KeyError):
                attrs["x"]
            for empty in (("", "v"), ("n", "")):
                with self.assertRaises(ValueError):
                    attrs[empty[0]] = empty[1]
            with self.assertRaises(ValueError):
                attrs["n\0m"] = "v"  # C would cut it at the NUL
            self.assertEqual(list(attrs.items()),
                             [("y", "20"), ("z", "3"), ("w", "4")])
            self.assertEqual(doc.to_bytes(), b'<a y="20" z="3" w="4"/>')
            attrs.clear()
            self.assertEqual(len(attrs), 0)

    def test_build_move_and_write(self):
        order = kivxml.Tree.create("order")
        item = order.root.append("item")
        item.value = "tea & milk"
        item.attrs["qty"] = "2"
        date = order.root.add(kivxml.Tree.create("date"), 0)
        date.value = "2026-01-31"
        self.assertEqual(
            order.to_bytes(),
            b'<order><date>2026-01-31</date>'
            b'<item qty="2">tea &amp; milk</item></order>')
        # A detached child is a Tree of its own; adding it empties that Tree.
        moved = order.root.detach(1)
        archive = kivxml.Tree.create("archive")
        self.assertEqual(archive.root.add(moved).name, "item")
        self.assertFalse(moved)
        self.assertEqual(archive.to_bytes(),
                         b'<archive><item qty="2">tea &amp; milk</item>'
                         b'</archive>')
        # An element cannot become its own descendant: the Tree keeps it.
        again = archive.root.clone()
        with self.assertRaises(ValueError):
            archive.root[0].add(archive)
        self.assertTrue(archive)
        with self.assertRaises(TypeError):
            archive.root.add(moved)  # empty now
        archive.root.remove(archive.root[0])
        self.assertEqual(len(archive.root), 0)
        self.assertEqual(again.root[0].attrs["qty"], "2")
        for tree in (order, archive, again):
            tree.close()
            tree.close()  # once only

    def test_text_comes_back_whatever_its_bytes(self):
        with kivxml.Tree.create("v") as t:
            t.root.value = "caf\u00e9"
            self.assertEqual(t.root.value, "caf\u00e9")
            self.assertEqual(t.to_bytes(), "<v>caf\u00e9</v>".encode())
            t.root.value = b"\xff raw"  # not UTF-8: kept as given
            self.assertEqual(t.root.value.encode("utf-8", "surrogateescape"),
                             b"\xff raw")
            t.root.value = t.root.value
            self.assertEqual(t.root.value, "\udcff raw")


class ParseTest(unittest.TestCase):
    def test_parse_bytes_str_and_files(self):
        with kivxml.parse("<a>\u00e9</a>") as doc:
            self.assertEqual(doc.root.value, "\u00e9")
        # Larger than one piece, with pieces splitting the tokens.
        big = b"<r>" + b"<i n='1'>x</i>" * 200000 + b"</r>"
        with kivxml.parse(big) as doc:
            self.assertEqual(len(doc.root), 200000)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "doc.xml")
            with open(path, "wb") as f:
                f.write(big)
            with kivxml.parse_file(path) as doc:
                self.assertEqual(doc.root[199999].attrs["n"], "1")

    def test_refusals(self):
        for bad in (b"", b"<a>", b"<a></b>", b"<a/><b/>", b"<a/>\0"):
            with self.subTest(bad=bad), self.assertRaises(ValueError):
                kivxml.parse(bad)
        with self.assertRaises(ValueError):
            kivxml.Tree.create("")

    def test_views_keep_their_tree_alive(self):
        # The Tree here is a temporary: its root must outlive it.
        first = kivxml.parse(b"<a><b>kept</b></a>").root[0]
        gc.collect()
        self.assertEqual(first.value, "kept")
        self.assertEqual(first.parent.to_bytes(), b"<a><b>kept</b></a>")


class LifetimeTest(unittest.TestCase):
    """A view never reads freed memory: it raises, or its element lives."""

    def churn(self):
        # New documents of the size of the freed ones, so that freed blocks
        # are handed out again: a dead view that still read would read them.
        return [kivxml.parse(b"<qq w='reused'><x/><x/></qq>")
                for _ in range(50)]

    def test_dead_views_raise(self):
        def after_clear(doc):
            kept = doc.root[0][0]
            doc.root.clear()
            return kept

        def after_remove(doc):
            kept = doc.root[0][0]
            doc.root.remove(doc.root[0])
            return kept

        def after_close(doc):
            kept = doc.root[0]
            doc.close()
            return kept

        def after_release(doc):
            kept = doc.root[0]
            kivxml.library().kivDeleteXMLTag(doc.release())
            return kept

        for what, kill in (("clear", after_clear), ("remove", after_remove),
                           ("close", after_close),
                           ("release", after_release)):
            with self.subTest(what):
                doc = kivxml.parse(b"<r><a w='1'><b w='2'/></a><c/></r>")
                dead = kill(doc)
                others = self.churn()
                for read in (lambda: dead.name, lambda: dead.value,
                             lambda: dead.attrs["w"], lambda: len(dead),
                             lambda: dead.parent, lambda: dead.to_bytes(),
                             lambda: list(dead.iter())):
                    with self.assertRaises(ValueError):
                        read()
                with self.assertRaises(ValueError):
                    dead.value = "x"
                self.assertIn("removed", repr(dead))
                for other in others:
                    other.close()
                doc.close()

    def test_every_view_of_an_element_is_followed(self):
        # Views of one element compare equal; each is checked all the same.
        with kivxml.parse(b"<r><a/><b><c/></b></r>") as doc:
            a1, a2 = doc.root[0], doc.root[0]
            c1, c2 = doc.root[1][0], doc.root[1][0]
            self.assertEqual(a1, a2)
            doc.root.remove(a2)
            part = doc.root.detach(0)
            doc.close()
            self.churn()
            for dead in (a1, a2):
                with self.assertRaises(ValueError):
                    dead.name
            self.assertEqual([c1.name, c2.name], ["c", "c"])
            part.close()
            with self.assertRaises(ValueError):
                c1.name

    def test_views_outside_what_went_stay(self):
        with kivxml.parse(b"<r><a><b/></a><c><d/></c></r>") as doc:
            c, d = doc.root[1], doc.root[1][0]
            doc.root.remove(doc.root[0])
            self.assertEqual((c.name, d.name, len(doc.root)), ("c", "d", 1))
            c.clear()
            self.assertEqual(c.name, "c")
            with self.assertRaises(ValueError):
                d.name

    def test_detached_and_added_subtrees_keep_their_views(self):
        doc = kivxml.parse(b"<r><a><b v='1'/></a><c/></r>")
        b = doc.root[0][0]
        part = doc.root.detach(0)
        doc.close()  # b is no longer in doc
        self.churn()
        self.assertEqual((b.attrs["v"], b.parent.name), ("1", "a"))
        other = kivxml.Tree.create("o")
        other.root.add(part)  # part's views move with its root
        self.assertFalse(part)
        self.assertEqual(b.parent.parent.name, "o")
        del part
        gc.collect()
        self.assertEqual(other.to_bytes(), b'<o><a><b v="1"/></a></o>')
        other.close()
        with self.assertRaises(ValueError):
            b.name

    def test_a_view_keeps_a_detached_child_alive(self):
        doc = kivxml.parse(b"<r><a>kept</a></r>")
        a = doc.root[0]
        doc.root.detach(0)  # the Tree it gives is dropped at once
        gc.collect()
        self.churn()
        self.assertEqual(a.value, "kept")
        self.assertIsNone(a.parent)

    def test_a_walk_raises_when_its_tree_goes(self):
        doc = kivxml.parse(b"<r><a><b/></a><c/></r>")
        walk = doc.root.iter()
        self.assertEqual([next(walk).name, next(walk).name], ["r", "a"])
        doc.root.clear()  # a and c, which the walk holds, go
        with self.assertRaises(ValueError):
            list(walk)
        doc.close()


class ValueTest(unittest.TestCase):
    def test_numbers_and_bools_are_stored_as_text(self):
        cases = ((5, "5"), (-12, "-12"), (True, "true"), (False, "false"),
                 (2.5, "2.5"), (0.1, "0.1"), (1e300, "1e+300"),
                 (10 ** 30, "1" + "0" * 30), ("s", "s"), (b"b", "b"),
                 (bytearray(b"ba"), "ba"))
        with kivxml.Tree.create("e") as t:
            for given, text in cases:
                with self.subTest(given=given):
                    t.root.attrs["n"] = given
                    t.root.value = given
                    self.assertEqual(t.root.attrs["n"], text)
                    self.assertEqual(t.root.value, text)

    def test_other_types_raise_before_anything_changes(self):
        with kivxml.Tree.create("e") as t:
            t.root.value = "before"
            t.root.attrs["n"] = "before"
            for bad in ([65, 66], None, object(),
                        {"a": 1}, (1,), 1j):
                with self.subTest(bad=bad):
                    with self.assertRaises(TypeError):
                        t.root.value = bad
                    with self.assertRaises(TypeError):
                        t.root.attrs["n"] = bad
            self.assertEqual((t.root.value, t.root.attrs["n"]),
                             ("before", "before"))
            # A large int is text, not a size: no 300 MB block of zeros.
            t.root.value = 300_000_000
            self.assertEqual(t.root.value, "300000000")

    def test_wrong_types_never_crash(self):
        with kivxml.parse(b"<r a='1'><c/></r>") as doc:
            root = doc.root
            calls = (lambda: root[None], lambda: root["0"],
                     lambda: root.detach("0"), lambda: root.add("c"),
                     lambda: root.add(root), lambda: root.remove("c"),
                     lambda: root.remove(5), lambda: root.append(5),
                     lambda: root.attrs[5], lambda: root.attrs.get(None),
                     lambda: root.findall(7), lambda: list(root.iter(1.5)),
                     lambda: kivxml.parse(5), lambda: kivxml.parse(None),
                     lambda: kivxml.Tree.create(None),
                     lambda: root.add(kivxml.Tree.create("x"), "0"))
            for call in calls:
                with self.assertRaises(TypeError):
                    call()
            self.assertEqual(doc.to_bytes(), b'<r a="1"><c/></r>')


class ErrorTest(unittest.TestCase):
    def test_parse_errors_carry_line_column_reason(self):
        cases = ((b"<a>\n  <b></c>\n</a>", 2, 8, "mismatched tag"),
                 (b"", 1, 1, "no element found"),
                 (b"<a/><b/>", 1, 5, "junk after document element"),
                 (b"<!DOCTYPE a SYSTEM 'a.dtd'>\n<a>&u;</a>", 2, 4,
                  "reference to entity 'u' would be dropped: no declaration"
                  " of it is read"))
        for doc, line, column, reason in cases:
            with self.subTest(doc=doc):
                with self.assertRaises(kivxml.ParseError) as caught:
                    kivxml.parse(doc)
                e = caught.exception
                self.assertIsInstance(e, ValueError)
                self.assertEqual((e.line, e.column, e.reason),
                                 (line, column, reason))
                self.assertEqual(str(e), f"{line}:{column}: {reason}")
                self.assertEqual(kivxml.locate_fault(doc),
                                 (line, column, reason))
        self.assertIsNone(kivxml.locate_fault(b"<a/>"))

    def test_file_errors_and_unreadable_files(self):
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "bad.xml")
            with open(path, "wb") as f:
                f.write(b"<r>\n" + b"<i>x</i>\n" * 200000 + b"<i></j>\n</r>")
            with self.assertRaises(kivxml.ParseError) as caught:
                kivxml.parse_file(path)
            self.assertEqual(str(caught.exception),
                             "200002:6: mismatched tag")
            with self.assertRaises(OSError):
                kivxml.locate_fault_in_file(os.path.join(folder, "none"))
            with self.assertRaises(OSError):
                kivxml.parse_file(os.path.join(folder, "none"))


class NavigationAndWriteTest(unittest.TestCase):
    DOC = (b'<r><a n="1"><b n="2"><a n="3"/></b></a><c><a n="4"/></c>'
           b'</r>')

    def test_iter_and_findall(self):
        with kivxml.parse(self.DOC) as doc:
            root = doc.root
            self.assertEqual([e.name for e in root.iter()],
                             ["r", "a", "b", "a", "c", "a"])
            self.assertEqual([e.attrs["n"] for e in root.iter("a")],
                             ["1", "3", "4"])
            self.assertEqual([e.attrs["n"] for e in root.findall("a")],
                             ["1", "3", "4"])
            self.assertEqual([e.attrs["n"] for e in root[0].findall("a")],
                             ["3"])
            self.assertEqual(list(root.findall("r")), [])
            self.assertEqual(list(root[1][0].iter("zz")), [])
            # Deep documents need no recursion.
            deep = kivxml.parse(b"<d>" * 5000 + b"</d>" * 5000)
            self.assertEqual(sum(1 for _ in deep.root.iter()), 5000)
            self.assertEqual(deep.to_bytes(),
                             b"<d>" * 4999 + b"<d/>" + b"</d>" * 4999)
            deep.close()

    def test_writes_show_the_tree_as_it_is(self):
        with kivxml.parse(b"<r><a x='1'>t</a></r>") as doc:
            lib = kivxml.library()
            # The C function's cache of the root, made before the edit.
            cached = lib.kivXMLToString(doc.root.handle)
            doc.root[0].attrs["x"] = 2
            doc.root[0].append("new").value = 3
            self.assertEqual(lib.kivXMLToString(doc.root.handle), cached)
            now = b'<r><a x="2">t<new>3</new></a></r>'
            self.assertEqual(doc.to_bytes(), now)
            with tempfile.TemporaryDirectory() as folder:
                path = os.path.join(folder, "out.xml")
                doc.write(path)
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), now)
            buffer = io.BytesIO()
            doc.root.write(buffer)
            self.assertEqual(buffer.getvalue(), now)

    def test_the_walk_writes_what_the_library_writes(self):
        # Every byte the writer escapes, in text and in attribute values,
        # and elements with and without value or children; compared with
        # the C writer on trees whose caches are fresh.
        special = "&<>\"'\t\n\r x\u00e9"
        with kivxml.Tree.create("r") as t:
            t.root.attrs["a"] = special
            t.root.value = "v" + special + "v"
            t.root.append("empty")
            child = t.root.append("c")
            child.attrs["q"] = "'"
            child.append("d").value = "]]>"
            copy = t.root.clone()  # a copy has no cache yet
            self.assertEqual(copy.to_bytes(),
                             kivxml.library().kivXMLToString(copy.root.handle))
            copy.close()
        with kivxml.parse(self.DOC) as doc:
            self.assertEqual(doc.to_bytes(), self.DOC)


class ReadmeTest(unittest.TestCase):
    def test_the_readme_example_prints_what_it_says(self):
        # The Python block in README.md, run; each print's comment is what
        # it must print.
        with open(os.path.join(ROOT, "README.md")) as f:
            readme = f.read()
        section = readme[readme.index("### Python through ctypes"):]
        block = section[section.index("```python\n") + 10:]
        block = block[:block.index("```")]
        expected = [line.split("#", 1)[1].strip()
                    for line in block.splitlines() if "print(" in line]
        printed = []
        def record(*args):
            printed.append(" ".join(map(str, args)))
        exec(block, {"print": record})
        self.assertEqual(printed, expected)


if __name__ == "__main__":
    unittest.main()
