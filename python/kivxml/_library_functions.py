"""The exports of kivxml.h, one row each: (name, result type, argument
types), in the header's order. A plain table in a file of its own, so that
the check of every list of the exports reads exactly these names here."""

import ctypes

_tag = ctypes.c_void_p
_parser = ctypes.c_void_p
_str = ctypes.c_char_p
_int = ctypes.c_int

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

