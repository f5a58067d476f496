// The exports, in the order of kivxml.h. Each is a thin shell: it turns a
// null handle into the function's failure result and the C types into the
// record's, and leaves the work to the records. No C++ exception can pass:
// nothing below throws.

#include "kivxml.h"
#include "parse/xml_parser.h"
#include "tree/xml_tag.h"
#include "write/xml_writer.h"

extern "C" {

// ---- Elements: lifetime, name, value, parent ----

XMLTag* KIVXML_CALL kivCreateXMLTag(const char* name) {
  // The null test must come first, since name[0] reads through the pointer. Null and "" both end
  // here, so Create gets a name of at least one byte.
  if (name == nullptr || name[0] == '\0') return nullptr;
  return XMLTag::Create(name);
}

void KIVXML_CALL kivDeleteXMLTag(XMLTag* tag) {
  // A void function has no failure result to give, so a null handle is simply ignored, as free
  // ignores null.
  if (tag == nullptr) return;
  XMLTag::DetachAndFree(tag);
}

const char* KIVXML_CALL kivGetXMLTagName(XMLTag* tag) {
  return tag == nullptr ? nullptr : tag->GetName();
}

const char* KIVXML_CALL kivGetXMLTagValue(XMLTag* tag) {
  return tag == nullptr ? nullptr : tag->GetValue();
}

int KIVXML_CALL kivSetXMLTagValue(XMLTag* tag, const char* value) {
  // value is passed on untested, so a null one is left to SetValue.
  return tag != nullptr && tag->SetValue(value) ? 1 : 0;
}

XMLTag* KIVXML_CALL kivGetXMLTagParentTag(XMLTag* tag) {
  // Null comes back for a null handle and also when GetParent itself gives null; the result alone
  // does not say which.
  return tag == nullptr ? nullptr : tag->GetParent();
}

// ---- Child list ----

int KIVXML_CALL kivGetXMLTagSubTagCount(XMLTag* tag) {
  return tag == nullptr ? 0 : static_cast<int>(tag->GetSubTagCount());
}

XMLTag* KIVXML_CALL kivGetXMLTagSubTag(XMLTag* tag, int index, int detach) {
  if (tag == nullptr) return nullptr;
  // detach is a C flag: 0 is false and any other value is true. The index is only converted, so -1
  // goes on as 4294967295 and not as an error.
  return tag->GetSubTag(static_cast<uint32_t>(index), detach != 0);
}

XMLTag* KIVXML_CALL kivAddXMLTagSubTag(XMLTag* tag, int index, XMLTag* subTag) {
  if (tag == nullptr) return nullptr;
  return tag->AddSubTag(static_cast<uint32_t>(index), subTag);
}

int KIVXML_CALL kivDelXMLTagSubTag(XMLTag* tag, XMLTag* subTag) {
  // The handle test short-circuits, so DelSubTag runs only on a real tag; subTag itself is passed
  // on as given.
  return tag != nullptr && tag->DelSubTag(subTag) ? 1 : 0;
}

int KIVXML_CALL kivClearXMLTagSubTag(XMLTag* tag) {
  return tag != nullptr && tag->ClearSubTag() ? 1 : 0;
}

// ---- Attribute list ----

const char* KIVXML_CALL kivGetXMLTagAttr(XMLTag* tag, const char* name) {
  return tag == nullptr ? nullptr : tag->GetAttr(name);
}

int KIVXML_CALL kivSetXMLTagAttr(XMLTag* tag, const char* name,
                                 const char* value) {
  return tag != nullptr && tag->SetAttr(name, value) ? 1 : 0;
}

int KIVXML_CALL kivDelXMLTagAttr(XMLTag* tag, const char* name) {
  return tag != nullptr && tag->DelAttr(name) ? 1 : 0;
}

int KIVXML_CALL kivClearXMLTagAttr(XMLTag* tag) {
  return tag != nullptr && tag->ClearAttr() ? 1 : 0;
}

int KIVXML_CALL kivGetXMLTagAttrCount(XMLTag* tag) {
  // 0 means either no attributes or a null handle, and in both cases a loop over the indexes ends
  // at once.
  return tag == nullptr ? 0 : static_cast<int>(tag->GetAttrCount());
}

const char* KIVXML_CALL kivGetXMLTagAttrName(XMLTag* tag, int index) {
  return tag == nullptr ? nullptr
                        : tag->GetAttrName(static_cast<uint32_t>(index));
}

const char* KIVXML_CALL kivGetXMLTagAttrValue(XMLTag* tag, int index) {
  return tag == nullptr ? nullptr
                        : tag->GetAttrValue(static_cast<uint32_t>(index));
}

int KIVXML_CALL kivSetXMLTagAttrNameValue(XMLTag* tag, int index,
                                          const char* name, const char* value) {
  // The three arguments go on in a single call, and && is evaluated before ?:, so 1 is returned
  // only when the handle is non-null and SetAttrNameValue returns true.
  return tag != nullptr && tag->SetAttrNameValue(static_cast<uint32_t>(index),
                                                 name, value)
             ? 1
             : 0;
}

int KIVXML_CALL kivAddXMLTagAttr(XMLTag* tag, const char* name,
                                 const char* value) {
  return tag != nullptr && tag->AddAttr(name, value) ? 1 : 0;
}

int KIVXML_CALL kivRemoveXMLTagAttr(XMLTag* tag, int index) {
  return tag != nullptr && tag->RemoveAttr(static_cast<uint32_t>(index)) ? 1
                                                                         : 0;
}

// ---- Deep copy ----

XMLTag* KIVXML_CALL kivCloneXMLTag(XMLTag* tag) {
  return tag == nullptr ? nullptr : tag->Clone();
}

// ---- Parsing ----

XMLParser* KIVXML_CALL kivCreateXMLParser(void) {
  // There is no argument to check: whatever Create returns goes straight to the caller, and a null
  // parser is turned away by the functions below.
  return XMLParser::Create();
}

void KIVXML_CALL kivDeleteXMLParser(XMLParser* parser) {
  if (parser == nullptr) return;
  XMLParser::Free(parser);
}

int KIVXML_CALL kivParserXMLBuffer(XMLParser* parser, const char* buffer,
                                   int length, int final) {
  // An empty last piece still needs a non-null buffer: nullptr with length 0 and final 1 returns 0
  // here and Feed never sees the final flag, while "" with the same length and flag reaches it.
  if (parser == nullptr || buffer == nullptr) return 0;
  // length stays signed and goes to Feed unchecked.
  return parser->Feed(buffer, length, final != 0) ? 1 : 0;
}

XMLTag* KIVXML_CALL kivGetParserXML(XMLParser* parser, int detach) {
  return parser == nullptr ? nullptr : parser->TakeRoot(detach != 0);
}

XMLTag* KIVXML_CALL kivXMLFromString(const char* text) {
  // Only null is stopped here; an empty string goes to ParseString like any other text.
  return text == nullptr ? nullptr : XMLParser::ParseString(text);
}

// ---- Writing ----

const char* KIVXML_CALL kivXMLToString(XMLTag* tag) {
  // The handle is dereferenced to form the argument, so the null test has to come before the call.
  return tag == nullptr ? nullptr : kivxml::internal::XMLText(*tag);
}

}  // extern "C"
