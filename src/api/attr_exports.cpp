// The attribute list.

#include "kivxml.h"
#include "tree/xml_tag.h"

extern "C" {

const char* KIVXML_CALL kivGetXMLTagAttr(XMLTag* tag, const char* name) {
  // Only the handle is tested here; name goes on to GetAttr as it came.
  return tag == nullptr ? nullptr : tag->GetAttr(name);
}

int KIVXML_CALL kivSetXMLTagAttr(XMLTag* tag, const char* name,
                                 const char* value) {
  // && binds tighter than ?:, so the handle test and SetAttr's result together choose 1 or 0, and
  // a null tag stops before the call.
  return tag != nullptr && tag->SetAttr(name, value) ? 1 : 0;
}

int KIVXML_CALL kivDelXMLTagAttr(XMLTag* tag, const char* name) {
  return tag != nullptr && tag->DelAttr(name) ? 1 : 0;
}

int KIVXML_CALL kivClearXMLTagAttr(XMLTag* tag) {
  return tag != nullptr && tag->ClearAttr() ? 1 : 0;
}

int KIVXML_CALL kivGetXMLTagAttrCount(XMLTag* tag) {
  // A null handle counts as zero attributes, so a loop from 0 up to the count does nothing.
  return tag == nullptr ? 0 : static_cast<int>(tag->GetAttrCount());
}

const char* KIVXML_CALL kivGetXMLTagAttrName(XMLTag* tag, int index) {
  // The index is not checked here: the cast turns a negative one into a large unsigned value, -1
  // into 4294967295, and GetAttrName gets that.
  return tag == nullptr ? nullptr
                        : tag->GetAttrName(static_cast<uint32_t>(index));
}

const char* KIVXML_CALL kivGetXMLTagAttrValue(XMLTag* tag, int index) {
  return tag == nullptr ? nullptr
                        : tag->GetAttrValue(static_cast<uint32_t>(index));
}

int KIVXML_CALL kivSetXMLTagAttrNameValue(XMLTag* tag, int index,
                                          const char* name, const char* value) {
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
  // 0 stands for a null handle as well as for a false from RemoveAttr; the caller cannot tell them
  // apart.
  return tag != nullptr && tag->RemoveAttr(static_cast<uint32_t>(index)) ? 1
                                                                         : 0;
}

}  // extern "C"
