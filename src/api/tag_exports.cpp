// Element lifetime, name, value and parent.

#include "kivxml.h"
#include "tree/xml_tag.h"

extern "C" {

XMLTag* KIVXML_CALL kivCreateXMLTag(const char* name) {
  // The order matters: name[0] may be read only once name is known to be non-null. An empty name
  // gives null without calling Create.
  if (name == nullptr || name[0] == '\0') return nullptr;
  return XMLTag::Create(name);
}

void KIVXML_CALL kivDeleteXMLTag(XMLTag* tag) {
  // Deleting a null handle does nothing, so callers need no test of their own.
  if (tag == nullptr) return;
  XMLTag::Destroy(tag);
}

const char* KIVXML_CALL kivGetXMLTagName(XMLTag* tag) {
  return tag == nullptr ? nullptr : tag->GetName();
}

const char* KIVXML_CALL kivGetXMLTagValue(XMLTag* tag) {
  return tag == nullptr ? nullptr : tag->GetValue();
}

int KIVXML_CALL kivSetXMLTagValue(XMLTag* tag, const char* value) {
  return tag != nullptr && tag->SetValue(value) ? 1 : 0;
}

XMLTag* KIVXML_CALL kivGetXMLTagParentTag(XMLTag* tag) {
  return tag == nullptr ? nullptr : tag->GetParent();
}

XMLTag* KIVXML_CALL kivCloneXMLTag(XMLTag* tag) {
  // Null can mean a null handle or a null from Clone.
  return tag == nullptr ? nullptr : tag->Clone();
}

}  // extern "C"
