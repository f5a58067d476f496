"""kivXML from Python through ctypes, with nothing but the standard library.

    import kivxml
    doc = kivxml.parse(b'<shelf><book id="1">Dune</book></shelf>')
    for book in doc.root:                    # the children, in order
        print(book.name, book.attrs["id"], book.value)
    doc.root.append("book").attrs["id"] = 2
    print(doc.to_bytes())

The functions of kivxml.h are in FUNCTIONS, those of kivxml_fault.h in
FAULT_FUNCTIONS, one row each: name, result type, argument types. load()
opens the shared library and gives each function its types (a handle is a
pointer, which ctypes would otherwise cut to a C int).

Where the libraries come from, first found first: the paths in the
environment variables KIVXML_LIBRARY and KIVXML_FAULT_LIBRARY; a copy
carried inside this package's folder; the fault library beside the one
KIVXML_LIBRARY names; the system's search (libkivXML.so.1 and
libkivXMLfault.so.1, kivXML.dll and kivXMLfault.dll). The fault library is
optional: without it a parse error carries no position.

Lifetime: a Tree owns a root element and its subtree and deletes it once,
when it is closed (or leaves a with block, or is collected). An Element is
a view of one element; it keeps its Tree alive. A view never reads freed
memory:
- after tree.close() (or release()), every view into it raises ValueError;
- remove(child) and clear() delete the subtrees, and every view into them
  raises ValueError from then on;
- detach(index) gives the child as a Tree of its own, and views into it
  follow it there; add(tree) moves a Tree's root, and its views with it.
A view made by hand from a raw handle, Element(handle), has no Tree and is
not checked: it is as valid as the C handle.

Values: str (encoded as UTF-8) and bytes go in as they are; int and float
as their text (str(5) is "5", floats in their shortest form), bool as "true"
or "false". Anything else is a TypeError, raised before anything is
allocated. A NUL byte inside a string is a ValueError (the C function would
end the string there). What comes out is str (UTF-8; bytes that are not
UTF-8 come back as surrogate escapes and go in again unchanged).

Errors: a document that is not well-formed raises ParseError (a ValueError)
with line, column and reason from the fault library; the library running
out of memory raises MemoryError.

What the calls cost, in foreign calls: through ctypes each costs far more
than the C work behind it, so their count is the price.
- name, value, parent, len(e), e[i], each attribute read or write: one call.
- iterating over the children: one call per child, plus one for the count.
- iter(): two calls per element (its fetch, its child count); with a name,
  and findall(), three (its name too).
- to_bytes() and write(): five calls per element (its fetch, name, value,
  attribute count, child count) plus two per attribute; the text is built
  in Python, escaped as the library's writer escapes it.
- remove(), clear() and detach(): one call each, plus a walk up the parent
  links from every view of that tree still alive (two calls per level).
- parse() and parse_file(): the library's parse, in 1 MiB pieces; after a
  refusal the fault library goes over the document once more.
"""

import collections.abc
import ctypes
import ctypes.util
import os
import sys
import weakref

__all__ = [
    "Element", "Attributes", "ParseError", "Tree", "parse", "parse_file",
    "load", "load_fault", "library", "fault_library", "locate_fault",
    "locate_fault_in_file", "FUNCTIONS", "FAULT_FUNCTIONS",
]

from ._library_functions import FUNCTIONS

_str = ctypes.c_char_p
_int = ctypes.c_int
_size = ctypes.c_size_t
_int_out = ctypes.POINTER(ctypes.c_int)

# The fault library's exports, in the order of kivxml_fault.h. The reason
# goes into a buffer, so it is a plain pointer (c_char_p would copy).
FAULT_FUNCTIONS = (
    ("kivLocateXMLFault", _int,
     (ctypes.c_void_p, _size, _int_out, _int_out, ctypes.c_void_p, _size)),
    ("kivLocateXMLFaultInFile", _int,
     (_str, _int_out, _int_out, ctypes.c_void_p, _size)),
)

_HERE = os.path.dirname(os.path.abspath(__file__))


def _candidates(variable, stem, soname, beside=None):
    if os.environ.get(variable):
        yield os.environ[variable]
    dll = f"{stem}.dll" if sys.platform == "win32" else soname
    carried = os.path.join(_HERE, dll)
    if os.path.exists(carried):
        yield carried
    if beside:
        yield os.path.join(os.path.dirname(os.path.abspath(beside)), dll)
    found = ctypes.util.find_library(stem)
    if found:
        yield found
    yield dll


def _open(names, what, table):
    error = None
    for name in names:
        try:
            lib = ctypes.CDLL(name)
            break
        except OSError as e:
            error = e
    else:
        tried = ", ".join(names)
        raise OSError(f"{what} not found (tried {tried})") from error
    for name, restype, argtypes in table:
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


def load(path=None):
    """The library with the types of all its functions set: path, or the
    first one found (see the module's help). The exports are cdecl on every
    platform, so it is loaded with CDLL."""
    names = [path] if path else list(
        _candidates("KIVXML_LIBRARY", "kivXML", "libkivXML.so.1"))
    return _open(names, "kivXML", FUNCTIONS)


def load_fault(path=None):
    """The fault library (kivxml_fault.h) with its functions' types set."""
    names = [path] if path else list(
        _candidates("KIVXML_FAULT_LIBRARY", "kivXMLfault",
                    "libkivXMLfault.so.1", os.environ.get("KIVXML_LIBRARY")))
    return _open(names, "the kivXML fault library", FAULT_FUNCTIONS)


_lib = None
_fault_lib = None
_NO_FAULT_LIBRARY = object()


def library():
    """The library the helpers use, loaded on first use."""
    global _lib
    if _lib is None:
        _lib = load()
    return _lib


def fault_library():
    """The fault library, loaded on first use; None when there is none."""
    global _fault_lib
    if _fault_lib is None:
        try:
            _fault_lib = load_fault()
        except OSError:
            _fault_lib = _NO_FAULT_LIBRARY
    return None if _fault_lib is _NO_FAULT_LIBRARY else _fault_lib


# ---- Strings in and out ------------------------------------------------------


def _name(text):
    """A name as the C functions take it: str or bytes only."""
    if isinstance(text, str):
        text = text.encode("utf-8", "surrogateescape")
    elif isinstance(text, (bytes, bytearray, memoryview)):
        text = bytes(text)
    else:
        raise TypeError(
            f"a kivXML name is a str or bytes, not {type(text).__name__}")
    if b"\0" in text:
        raise ValueError("a string for kivXML holds no NUL byte")
    return text


def _value(value):
    """A value or attribute value: text, or a number or bool as its text."""
    if isinstance(value, bool):
        return b"true" if value else b"false"
    if isinstance(value, (int, float)):
        # int and float subclasses (enums, numpy scalars) by their own text.
        return (repr(float(value)) if isinstance(value, float)
                else str(int(value))).encode("ascii")
    if isinstance(value, (str, bytes, bytearray, memoryview)):
        return _name(value)
    raise TypeError("a kivXML value is a str, bytes, int, float or bool, "
                    f"not {type(value).__name__}")


def _out(raw):
    return None if raw is None else raw.decode("utf-8", "surrogateescape")


def _index(index):
    """An index as the C functions take it: an int within 32 bits."""
    try:
        index = index.__index__()
    except AttributeError:
        raise TypeError(
            f"an index is an int, not {type(index).__name__}") from None
    return index


def _check(result):
    if not result:
        raise MemoryError("kivXML ran out of memory")
    return result


# ---- Errors ------------------------------------------------------------------


class ParseError(ValueError):
    """A document kivXML refuses: where (line and column from 1) and why.
    line and column are None when the fault library is not there."""

    def __init__(self, line, column, reason):
        self.line = line
        self.column = column
        self.reason = reason
        where = f"{line}:{column}: " if line is not None else ""
        super().__init__(f"{where}{reason}")


def _located(result, line, column, reason):
    text = reason.value.decode("utf-8", "surrogateescape")
    if result == 1:
        return (line.value, column.value, text)
    if result == 0:
        return None
    if text == "out of memory":
        raise MemoryError("the kivXML fault library ran out of memory")
    raise OSError(text)


def locate_fault(data):
    """(line, column, reason) where kivXML refuses the document in data
    (bytes, or str as UTF-8), or None when it is well-formed."""
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    data = bytes(memoryview(data))
    lib = fault_library()
    if lib is None:
        raise OSError("the kivXML fault library is not there")
    line, column = ctypes.c_int(), ctypes.c_int()
    reason = ctypes.create_string_buffer(512)
    result = lib.kivLocateXMLFault(data, len(data), ctypes.byref(line),
                                   ctypes.byref(column), reason, len(reason))
    return _located(result, line, column, reason)


def locate_fault_in_file(path):
    """The same for the document in the file at path; OSError when it
    cannot be read."""
    lib = fault_library()
    if lib is None:
        raise OSError("the kivXML fault library is not there")
    line, column = ctypes.c_int(), ctypes.c_int()
    reason = ctypes.create_string_buffer(512)
    result = lib.kivLocateXMLFaultInFile(os.fsencode(path), ctypes.byref(line),
                                         ctypes.byref(column), reason,
                                         len(reason))
    return _located(result, line, column, reason)


def _refused(locate):
    """The exception for a refusal: where and why, or memory running out
    when the fault library finds the document well-formed."""
    try:
        fault = locate()
    except OSError:
        return ParseError(None, None, "not well-formed XML (or out of memory)")
    if fault is None:
        return MemoryError("kivXML ran out of memory")
    return ParseError(*fault)


# ---- Trees and views ---------------------------------------------------------


class Tree:
    """Owner of a root element and its subtree: deleted exactly once, when
    the Tree is closed, leaves a with block, or is collected, unless the
    root moved on first (Element.add, release)."""

    def __init__(self, handle):
        self._handle = handle
        # The live Elements into this tree, by identity: views of one
        # element compare equal, and each of them must be found.
        self._views = weakref.WeakValueDictionary()

    @classmethod
    def create(cls, name):
        """A new root element named name (never empty)."""
        name = _name(name)
        if not name:
            raise ValueError("an element name is never empty")
        return cls(_check(library().kivCreateXMLTag(name)))

    def _view(self, handle):
        return Element(handle, self)

    @property
    def root(self):
        if not self._handle:
            raise ValueError("the Tree is empty")
        return self._view(self._handle)

    def __bool__(self):
        return bool(self._handle)

    def to_bytes(self):
        """The whole tree as compact XML text, as it is now."""
        return self.root.to_bytes()

    def write(self, file):
        """Writes the whole tree as compact XML text to file (a path or a
        binary file object)."""
        self.root.write(file)

    def release(self):
        """Gives up ownership; the handle is the caller's to delete. Views
        into the tree raise from then on."""
        handle, self._handle = self._handle, None
        return handle

    def close(self):
        """Deletes the tree; views into it raise from then on."""
        handle, self._handle = self._handle, None
        if handle and _lib is not None:
            _lib.kivDeleteXMLTag(handle)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        self.close()


def _top(lib, handle):
    """The root above handle (handle itself for a root)."""
    while True:
        parent = lib.kivGetXMLTagParentTag(handle)
        if not parent:
            return handle
        handle = parent


def _below(lib, handle, ancestor):
    """Whether handle is ancestor or lies below it."""
    while handle:
        if handle == ancestor:
            return True
        handle = lib.kivGetXMLTagParentTag(handle)
    return False


class Element:
    """A view of one element. Iterating gives the children, in order; len()
    counts them and e[i] is the one at index i. attrs is a dict-like view of
    the attributes. Element(handle) wraps a raw handle, unchecked (as is
    Tree(handle)); Element(handle, tree) one that lies in tree."""

    def __init__(self, handle, owner=None):
        self._raw = handle
        self._tree = None  # the Tree it lies in, which checks it
        self._dead = False
        if owner is not None:
            if not isinstance(owner, Tree):
                raise TypeError("an Element's owner is a Tree")
            self._tree = owner
            owner._views[id(self)] = self

    # Every reading goes through here: a view of a deleted element or a
    # closed tree raises instead of reading freed memory.
    @property
    def _handle(self):
        if self._dead:
            raise ValueError("the element was removed from its tree")
        tree = self._tree
        if tree is not None and not tree._handle:
            raise ValueError("the element's tree was closed or released")
        return self._raw

    def _view(self, handle):
        if not handle:
            return None
        if self._tree is None:
            return Element(handle)
        return self._tree._view(handle)

    def _lib_handle(self):
        return library(), self._handle

    @property
    def handle(self):
        """The C handle, for calls this module does not wrap. Not owned."""
        return self._handle

    @property
    def name(self):
        lib, h = self._lib_handle()
        return _out(lib.kivGetXMLTagName(h))

    @property
    def value(self):
        lib, h = self._lib_handle()
        return _out(lib.kivGetXMLTagValue(h))

    @value.setter
    def value(self, value):
        value = _value(value)
        lib, h = self._lib_handle()
        _check(lib.kivSetXMLTagValue(h, value))

    @property
    def parent(self):
        lib, h = self._lib_handle()
        return self._view(lib.kivGetXMLTagParentTag(h))

    @property
    def attrs(self):
        return Attributes(self)

    def __len__(self):
        lib, h = self._lib_handle()
        return lib.kivGetXMLTagSubTagCount(h)

    def __getitem__(self, index):
        index = _index(index)
        count = len(self)
        if index < 0:
            index += count
        if not 0 <= index < count:
            raise IndexError("child index out of range")
        lib, h = self._lib_handle()
        return self._view(lib.kivGetXMLTagSubTag(h, index, 0))

    def __iter__(self):
        lib, h = self._lib_handle()
        for index in range(lib.kivGetXMLTagSubTagCount(h)):
            child = lib.kivGetXMLTagSubTag(self._handle, index, 0)
            if not child:
                return  # the list shrank while it was walked
            yield self._view(child)

    def children(self, name=None):
        """The children in order; with a name, only those of that name."""
        return [c for c in self if name is None or c.name == name]

    def find(self, name):
        """The first child named name, or None."""
        return next((c for c in self if c.name == name), None)

    def iter(self, name=None):
        """This element and every element below it, in document order, as
        ElementTree's iter(); with a name, only those of that name. Two
        foreign calls per element, three with a name; the walk keeps its
        own stack."""
        return self._walk([self], None if name is None else _name(name))

    def findall(self, name):
        """Every element below this one named name, at any depth, in
        document order (this element itself is not among them)."""
        wanted = _name(name)
        return self._walk(list(reversed(list(self))), wanted)

    @staticmethod
    def _walk(stack, wanted):
        # The stack holds views, not raw handles: an element deleted while
        # the walk is paused makes the walk raise, never read freed memory.
        lib = library()
        while stack:
            element = stack.pop()
            handle = element._handle
            if wanted is None or lib.kivGetXMLTagName(handle) == wanted:
                yield element
                handle = element._handle
            for index in range(lib.kivGetXMLTagSubTagCount(handle) - 1, -1,
                               -1):
                stack.append(element._view(
                    lib.kivGetXMLTagSubTag(handle, index, 0)))

    def append(self, name):
        """A new element named name, added as the last child."""
        return self.add(Tree.create(name))

    def add(self, tree, index=-1):
        """Makes tree's root (a Tree) a child at index (-1: at the end) and
        returns a view of it; the Tree is left empty and its views follow
        its root here. ValueError, leaving the Tree as it was, when its root
        is this element or an ancestor."""
        if not isinstance(tree, Tree) or not tree:
            raise TypeError("add takes a Tree that owns a root")
        index = _index(index)
        lib, h = self._lib_handle()
        added = lib.kivAddXMLTagSubTag(h, index, tree._handle)
        if not added:
            raise ValueError("an element cannot become its own descendant")
        moved = list(tree._views.values())
        tree.release()
        for view in moved:
            view._tree = self._tree
            if self._tree is not None:
                self._tree._views[id(view)] = view
        return self._view(added)

    def detach(self, index):
        """Takes the child at index out of the list, as a Tree of its own;
        views into it stay valid and now lie in that Tree."""
        index = _index(index)
        lib, h = self._lib_handle()
        handle = lib.kivGetXMLTagSubTag(h, index, 1)
        if not handle:
            raise IndexError("child index out of range")
        detached = Tree(handle)
        tree = self._tree
        if tree is not None:
            for view in list(tree._views.values()):
                if not view._dead and _top(lib, view._raw) == handle:
                    del tree._views[id(view)]
                    view._tree = detached
                    detached._views[id(view)] = view
        return detached

    def _kill(self, inside):
        """Marks dead every live view of this tree for which inside(handle)
        holds, before the elements go."""
        tree = self._tree
        if tree is None:
            return
        for view in list(tree._views.values()):
            if not view._dead and inside(view._raw):
                view._dead = True
                del tree._views[id(view)]

    def remove(self, child):
        """Deletes child and its subtree; every view into it raises from
        then on."""
        if not isinstance(child, Element):
            raise TypeError("remove takes an Element")
        lib, h = self._lib_handle()
        target = child._handle
        if lib.kivGetXMLTagParentTag(target) != h:
            raise ValueError("not a child of this element")
        self._kill(lambda handle: _below(lib, handle, target))
        child._dead = True
        if not lib.kivDelXMLTagSubTag(h, target):
            raise ValueError("not a child of this element")

    def clear(self):
        """Deletes every child; every view below this element raises from
        then on."""
        lib, h = self._lib_handle()
        self._kill(lambda handle: handle != h and _below(lib, handle, h))
        lib.kivClearXMLTagSubTag(h)

    def clone(self):
        """An independent copy of this subtree, as a Tree."""
        lib, h = self._lib_handle()
        return Tree(_check(lib.kivCloneXMLTag(h)))

    def to_bytes(self):
        """This subtree as compact XML text, as it is now (kivXMLToString
        keeps a cache that a change further down does not empty; this
        walks the tree instead)."""
        parts = []
        _write_subtree(library(), self._handle, parts.append)
        return b"".join(parts)

    def write(self, file):
        """Writes this subtree as compact XML text, as it is now, to file:
        a path, or a binary file object."""
        # The text is whole before any of it goes out: a file object's write
        # is the caller's code, which could change the tree mid-walk.
        text = self.to_bytes()
        if hasattr(file, "write"):
            file.write(text)
            return
        with open(file, "wb") as f:
            f.write(text)

    def __eq__(self, other):
        return isinstance(other, Element) and self._raw == other._raw

    def __hash__(self):
        return hash(self._raw)

    def __repr__(self):
        try:
            return f"<kivxml.Element {self.name!r}>"
        except ValueError:
            return "<kivxml.Element (removed)>"


# ---- Writing -----------------------------------------------------------------

# What the library's writer escapes: in text & < > and the carriage return;
# in attribute values also both quotes, the tab and the line feed.
_TEXT_ESCAPES = {b"&": b"&amp;", b"<": b"&lt;", b">": b"&gt;", b"\r": b"&#13;"}
_ATTR_ESCAPES = {**_TEXT_ESCAPES, b"'": b"&apos;", b'"': b"&quot;",
                 b"\t": b"&#9;", b"\n": b"&#10;"}


def _escape(raw, escapes):
    for byte, entity in escapes.items():
        if byte in raw:
            # & first (dict order), so no entity is escaped again.
            raw = raw.replace(byte, entity)
    return raw


def _write_subtree(lib, handle, out):
    """The subtree as the library writes it: "<name attrs/>" for an element
    without value and children, else "<name attrs>value", the children and
    "</name>". An explicit stack, so depth costs no recursion."""
    stack = [(handle, None)]
    while stack:
        handle, closing = stack.pop()
        if closing is not None:
            out(closing)
            continue
        name = lib.kivGetXMLTagName(handle)
        parts = [b"<", name]
        for index in range(lib.kivGetXMLTagAttrCount(handle)):
            parts += (b" ", lib.kivGetXMLTagAttrName(handle, index), b'="',
                      _escape(lib.kivGetXMLTagAttrValue(handle, index),
                              _ATTR_ESCAPES), b'"')
        value = lib.kivGetXMLTagValue(handle) or b""
        count = lib.kivGetXMLTagSubTagCount(handle)
        if not value and count == 0:
            parts.append(b"/>")
            out(b"".join(parts))
            continue
        parts += (b">", _escape(value, _TEXT_ESCAPES))
        out(b"".join(parts))
        stack.append((None, b"</" + name + b">"))
        for index in range(count - 1, -1, -1):
            stack.append((lib.kivGetXMLTagSubTag(handle, index, 0), None))


class Attributes(collections.abc.MutableMapping):
    """An element's attributes as a dict-like view, in list order. Setting
    an empty name or value is refused (ValueError): the library never keeps
    one."""

    def __init__(self, element):
        self._element = element

    def _tag(self):
        return self._element._handle

    def __getitem__(self, name):
        value = library().kivGetXMLTagAttr(self._tag(), _name(name))
        if value is None:
            raise KeyError(name)
        return _out(value)

    def __setitem__(self, name, value):
        name, value = _name(name), _value(value)
        if not name or not value:
            raise ValueError("attribute names and values are never empty")
        _check(library().kivSetXMLTagAttr(self._tag(), name, value))

    def __delitem__(self, name):
        if not library().kivDelXMLTagAttr(self._tag(), _name(name)):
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


# ---- Parsing -----------------------------------------------------------------

# A piece fed to the parser at a time: well inside the C call's int length.
_PIECE = 1 << 20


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
    """The Tree, or None when the parser refused."""
    parser = _Parser()
    try:
        for piece in pieces:
            if piece and not parser.feed(piece):
                return None
        if not parser.feed(b"", True):
            return None
        return parser.take()
    finally:
        parser.close()


def parse(data):
    """Parses a whole document given as bytes (or str, encoded as UTF-8)
    into a Tree. ParseError (a ValueError) when it is not well-formed."""
    if isinstance(data, str):
        data = data.encode("utf-8", "surrogateescape")
    elif not isinstance(data, (bytes, bytearray, memoryview)):
        raise TypeError(
            f"parse takes bytes or str, not {type(data).__name__}")
    data = memoryview(data).cast("B")
    tree = _parse_pieces(data[at:at + _PIECE]
                         for at in range(0, len(data), _PIECE))
    if tree is None:
        raise _refused(lambda: locate_fault(data))
    return tree


def parse_file(path):
    """Parses the document in the file at path, read in pieces. ParseError
    when it is not well-formed; the fault library then reads it again."""
    with open(path, "rb") as f:
        tree = _parse_pieces(iter(lambda: f.read(_PIECE), b""))
    if tree is None:
        raise _refused(lambda: locate_fault_in_file(path))
    return tree
