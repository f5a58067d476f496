"""kivXML from Python through ctypes, with nothing but the standard library.

The functions of kivxml.h are in FUNCTIONS, one row each: name, result
type, argument types. load() opens the shared library (libkivXML.so.1 or
kivXML.dll) and gives each function its result and argument types. Every
handle is a pointer, and ctypes would cut a result it was not told about to
a C int: on a 64-bit system that loses the upper half of the address.

Above the raw functions, a small Pythonic layer that keeps the header's
ownership rules:

    import kivxml
    doc = kivxml.parse(b'<shelf><book id="1">Dune</book></shelf>')
    for book in doc.root:                    # the children, in order
        print(book.name, book.attrs["id"], book.value)
    doc.root.append("book").attrs["id"] = "2"
    print(doc.to_bytes())

- A Tree owns a root element and its subtree and deletes it once, when it
  is closed (or used in a with block, or collected). parse(), parse_file(),
  Tree.create(), Element.clone() and Element.detach() give Trees.
- An Element is a view of one element owned by some tree, valid as long as
  that element lives, like the C handle it wraps. It keeps the Tree it was
  reached from alive, but not an element removed or cleared from its parent
  (every view into it is dead then), nor a tree closed by hand.
- Strings go in as str (encoded as UTF-8) or bytes, and come out as str
  (UTF-8; bytes that are not UTF-8 come back as surrogate escapes and go in
  again unchanged); a NUL byte inside one is refused (ValueError), since
  the C function would end the string there. The library copies what goes
  in; what comes out is copied at once, so no Python string ever points
  into the tree.
- A None or 0 result of the C function becomes None, False or an exception:
  ValueError for a document that is not well-formed, MemoryError when the
  library runs out of memory.
"""

import collections.abc
import ctypes
import ctypes.util
import os
import sys

_tag = ctypes.c_void_p
_parser = ctypes.c_void_p
_str = ctypes.c_char_p
_int = ctypes.c_int

# The exports, in the order of kivxml.h: (name, result type, argument types).
# A plain table, so that other lists of the exports can be checked against it.
FUNCTIONS = (
    ("kivCreateXMLTag", _tag, (_str,)),
    ("kivDeleteXMLTag", None, (_tag,)),
    ("kivGetXMLTagName", _str, (_tag,)),
    ("kivGetXMLTagValue", _str, (_tag,)),
    ("kivSetXMLTagValue", _int, (_tag, _str)),
    ("kivGetXMLTagParentTag", _tag, (_tag,)),
    ("kivGetXMLTagSubTagCount", _int, (_tag,)),
    ("kivGetXMLTagSubTag", _tag, (_tag, _int, _int)),
    ("kivAddXMLTagSubTag", _tag, (_tag, _int, _tag)),
    ("kivDelXMLTagSubTag", _int, (_tag, _tag)),
    ("kivClearXMLTagSubTag", _int, (_tag,)),
    ("kivGetXMLTagAttr", _str, (_tag, _str)),
    ("kivSetXMLTagAttr", _int, (_tag, _str, _str)),
    ("kivDelXMLTagAttr", _int, (_tag, _str)),
    ("kivClearXMLTagAttr", _int, (_tag,)),
    ("kivGetXMLTagAttrCount", _int, (_tag,)),
    ("kivGetXMLTagAttrName", _str, (_tag, _int)),
    ("kivGetXMLTagAttrValue", _str, (_tag, _int)),
    ("kivSetXMLTagAttrNameValue", _int, (_tag, _int, _str, _str)),
    ("kivAddXMLTagAttr", _int, (_tag, _str, _str)),
    ("kivRemoveXMLTagAttr", _int, (_tag, _int)),
    ("kivCloneXMLTag", _tag, (_tag,)),
    ("kivCreateXMLParser", _parser, ()),
    ("kivDeleteXMLParser", None, (_parser,)),
    ("kivParserXMLBuffer", _int, (_parser, _str, _int, _int)),
    ("kivGetParserXML", _tag, (_parser, _int)),
    ("kivXMLFromString", _tag, (_str,)),
    ("kivXMLToString", _str, (_tag,)),
)


def _library_names():
    if os.environ.get("KIVXML_LIBRARY"):
        yield os.environ["KIVXML_LIBRARY"]
    found = ctypes.util.find_library("kivXML")
    if found:
        yield found
    yield "kivXML.dll" if sys.platform == "win32" else "libkivXML.so.1"


def load(path=None):
    """The library with the types of all its functions set.

    path, or else the one named by the environment variable KIVXML_LIBRARY,
    or else the one the system finds. The exports use the C calling
    convention (cdecl) on every platform, so it is loaded with CDLL.
    """
    names = [path] if path else list(_library_names())
    error = None
    for name in names:
        try:
            lib = ctypes.CDLL(name)
            break
        except OSError as e:
            error = e
    else:
        tried = ", ".join(names)
        raise OSError(f"kivXML not found (tried {tried})") from error
    for name, restype, argtypes in FUNCTIONS:
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


_lib = None


def library():
    """The library the helpers use, loaded on first use."""
    global _lib
    if _lib is None:
        _lib = load()
    return _lib


def _in(text):
    """text as the C functions take it; a NUL byte inside is refused, as
    the C function would end the string there."""
    if isinstance(text, str):
        text = text.encode("utf-8", "surrogateescape")
    text = bytes(text)
    if b"\0" in text:
        raise ValueError("a string for kivXML holds no NUL byte")
    return text


def _out(raw):
    return None if raw is None else raw.decode("utf-8", "surrogateescape")


# A piece fed to the parser at a time: well inside the C call's int length.
_PIECE = 1 << 20


def _check(result):
    if not result:
        raise MemoryError("kivXML ran out of memory")
    return result


class Tree:
    """Owner of a root element and its subtree: deleted exactly once, when
    the Tree is closed, leaves a with block, or is collected, unless the
    root moved on first (Element.add, release)."""

    def __init__(self, handle):
        self._handle = handle

    @classmethod
    def create(cls, name):
        """A new root element named name (never empty)."""
        if not _in(name):
            raise ValueError("an element name is never empty")
        return cls(_check(library().kivCreateXMLTag(_in(name))))

    @property
    def root(self):
        if not self._handle:
            raise ValueError("the Tree is empty")
        return Element(self._handle, self)

    def __bool__(self):
        return bool(self._handle)

    def to_bytes(self):
        """The whole tree as compact XML text."""
        return self.root.to_bytes()

    def release(self):
        """Gives up ownership; the handle is the caller's to delete."""
        handle, self._handle = self._handle, None
        return handle

    def close(self):
        handle, self._handle = self._handle, None
        if handle and _lib is not None:
            _lib.kivDeleteXMLTag(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()


class Element:
    """A view of one element. Iterating gives the children, in order; len()
    counts them and e[i] is the one at index i. attrs is a dict-like view of
    the attributes."""

    def __init__(self, handle, owner=None):
        self._handle = handle
        self._owner = owner  # keeps the tree it was reached from alive

    def _view(self, handle):
        return None if not handle else Element(handle, self._owner)

    @property
    def handle(self):
        """The C handle, for calls this module does not wrap. Not owned."""
        return self._handle

    @property
    def name(self):
        return _out(library().kivGetXMLTagName(self._handle))

    @property
    def value(self):
        return _out(library().kivGetXMLTagValue(self._handle))

    @value.setter
    def value(self, text):
        _check(library().kivSetXMLTagValue(self._handle, _in(text)))

    @property
    def parent(self):
        return self._view(library().kivGetXMLTagParentTag(self._handle))

    @property
    def attrs(self):
        return Attributes(self)

    def __len__(self):
        return library().kivGetXMLTagSubTagCount(self._handle)

    def __getitem__(self, index):
        count = len(self)
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError("child index out of range")
        return self._view(library().kivGetXMLTagSubTag(self._handle, index, 0))

    def __iter__(self):
        for index in range(len(self)):
            yield self[index]

    def children(self, name=None):
        """The children in order; with a name, only those of that name."""
        return [c for c in self if name is None or c.name == name]

    def find(self, name):
        """The first child named name, or None."""
        return next((c for c in self if c.name == name), None)

    def append(self, name):
        """A new element named name, added as the last child."""
        return self.add(Tree.create(name))

    def add(self, tree, index=-1):
        """Makes tree's root (a Tree) a child at index (-1: at the end) and
        returns a view of it; the Tree is left empty. ValueError, leaving
        the Tree as it was, when its root is this element or an ancestor."""
        if not isinstance(tree, Tree) or not tree:
            raise TypeError("add takes a Tree that owns a root")
        added = library().kivAddXMLTagSubTag(self._handle, index, tree._handle)
        if not added:
            raise ValueError("an element cannot become its own descendant")
        tree.release()
        return Element(added, self._owner)

    def detach(self, index):
        """Takes the child at index out of the list, as a Tree of its own."""
        handle = library().kivGetXMLTagSubTag(self._handle, index, 1)
        if not handle:
            raise IndexError("child index out of range")
        return Tree(handle)

    def remove(self, child):
        """Deletes child and its subtree; every view into it becomes dead."""
        if not library().kivDelXMLTagSubTag(self._handle, child._handle):
            raise ValueError("not a child of this element")

    def clear(self):
        library().kivClearXMLTagSubTag(self._handle)

    def clone(self):
        """An independent copy of this subtree, as a Tree."""
        return Tree(_check(library().kivCloneXMLTag(self._handle)))

    def to_bytes(self):
        """This subtree as compact XML text (the element's cached text: a
        change below it since it was made is not in it)."""
        return _check(library().kivXMLToString(self._handle))

    def __eq__(self, other):
        return isinstance(other, Element) and self._handle == other._handle

    def __hash__(self):
        return hash(self._handle)

    def __repr__(self):
        return f"<kivxml.Element {self.name!r}>"


class Attributes(collections.abc.MutableMapping):
    """An element's attributes as a dict-like view, in list order. Setting
    an empty name or value is refused (ValueError): the library never keeps
    one."""

    def __init__(self, element):
        self._element = element

    def _tag(self):
        return self._element._handle

    def __getitem__(self, name):
        value = library().kivGetXMLTagAttr(self._tag(), _in(name))
        if value is None:
            raise KeyError(name)
        return _out(value)

    def __setitem__(self, name, value):
        name, value = _in(name), _in(value)
        if not name or not value:
            raise ValueError("attribute names and values are never empty")
        _check(library().kivSetXMLTagAttr(self._tag(), name, value))

    def __delitem__(self, name):
        if not library().kivDelXMLTagAttr(self._tag(), _in(name)):
            raise KeyError(name)

    def __iter__(self):
        lib = library()
        for index in range(len(self)):
            yield _out(lib.kivGetXMLTagAttrName(self._tag(), index))

    def __len__(self):
        return library().kivGetXMLTagAttrCount(self._tag())

    def clear(self):
        library().kivClearXMLTagAttr(self._tag())

    def __repr__(self):
        return repr(dict(self.items()))


class _Parser:
    def __init__(self):
        self._lib = library()
        self._handle = _check(self._lib.kivCreateXMLParser())

    def feed(self, piece, final=False):
        piece = bytes(piece)
        return self._lib.kivParserXMLBuffer(self._handle, piece, len(piece),
                                            1 if final else 0) == 1

    def take(self):
        return Tree(self._lib.kivGetParserXML(self._handle, 1))

    def close(self):
        handle, self._handle = self._handle, None
        if handle:
            self._lib.kivDeleteXMLParser(handle)


def _parse_pieces(pieces):
    parser = _Parser()
    try:
        for piece in pieces:
            if piece and not parser.feed(piece):
                raise ValueError("not well-formed XML (or out of memory)")
        if not parser.feed(b"", True):
            raise ValueError("not well-formed XML (or out of memory)")
        return parser.take()
    finally:
        parser.close()


def parse(data):
    """Parses a whole document given as bytes (or str, encoded as UTF-8)
    into a Tree. ValueError when it is not well-formed."""
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    data = memoryview(data)
    return _parse_pieces(data[at:at + _PIECE]
                         for at in range(0, len(data), _PIECE))


def parse_file(path):
    """Parses the document in the file at path, read in pieces."""
    with open(path, "rb") as f:
        return _parse_pieces(iter(lambda: f.read(_PIECE), b""))
