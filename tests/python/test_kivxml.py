"""The ctypes module examples/python/kivxml.py against the built library.

ctest runs it twice: as it is, and with MALLOC_MMAP_THRESHOLD_=0, which puts
every block above 4 GiB on a 64-bit system, so a handle whose result type
were missing (and cut to a C int) would crash instead of passing by luck.
KIVXML_LIBRARY names the library; the header is read from the source tree.
"""

import ctypes
import gc
import os
import re
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "examples", "python"))

import kivxml  # noqa: E402

HEADER = os.path.join(ROOT, "include", "kivxml.h")

# The C types of kivxml.h as the module's table must give them.
C_TYPES = {
    "XMLTag*": ctypes.c_void_p,
    "XMLParser*": ctypes.c_void_p,
    "const char*": ctypes.c_char_p,
    "int": ctypes.c_int,
    "void": None,
}


def header_functions():
    """(name, result type, argument types) of every export in the header."""
    with open(HEADER) as f:
        text = f.read()
    found = []
    pattern = re.compile(
        r"^KIVXML_API\s+([^\n]+?)\s*KIVXML_CALL\s+(\w+)\s*\(([^)]*)\)\s*;",
        re.M)
    for result, name, args in pattern.findall(text):
        params = [] if args.strip() in ("", "void") else [
            re.sub(r"\s*\w+$", "", a.strip()).replace(" *", "*")
            for a in args.split(",")
        ]
        found.append((name, C_TYPES[result.replace(" *", "*")],
                      tuple(C_TYPES[p] for p in params)))
    return found


class TableTest(unittest.TestCase):
    def test_table_agrees_with_the_header(self):
        # Names, order, result and argument types, as declared; an empty
        # list would mean the header's declarations were not found at all.
        declared = header_functions()
        self.assertTrue(declared)
        self.assertEqual(list(kivxml.FUNCTIONS), declared)

    def test_loaded_functions_have_their_types(self):
        lib = kivxml.library()
        for name, restype, argtypes in kivxml.FUNCTIONS:
            function = getattr(lib, name)
            self.assertIs(function.restype, restype, name)
            self.assertEqual(tuple(function.argtypes), argtypes, name)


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
