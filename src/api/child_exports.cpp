// The child list.

#include "kivxml.h"
#include "tree/xml_tag.h"

extern "C" {

int KIVXML_CALL kivGetXMLTagSubTagCount(XMLTag* tag) {
  return tag == nullptr ? 0 : static_cast<int>(tag->GetSubTagCount());
}

XMLTag* KIVXML_CALL kivGetXMLTagSubTag(XMLTag* tag, int index, int detach) {
  if (tag == nullptr) return nullptr;
  // Any nonzero detach becomes true, so 1 and -1 ask for the same thing; an index of -1 arrives as
  // 4294967295.
  return tag->GetSubTag(static_cast<uint32_t>(index), detach != 0);
}

XMLTag* KIVXML_CALL kivAddXMLTagSubTag(XMLTag* tag, int index, XMLTag* subTag) {
  if (tag == nullptr) return nullptr;
  // subTag is not tested here: a null one reaches AddSubTag, whose result goes back unchanged.
  return tag->AddSubTag(static_cast<uint32_t>(index), subTag);
}

int KIVXML_CALL kivDelXMLTagSubTag(XMLTag* tag, XMLTag* subTag) {
  return tag != nullptr && tag->DelSubTag(subTag) ? 1 : 0;
}

int KIVXML_CALL kivClearXMLTagSubTag(XMLTag* tag) {
  return tag != nullptr && tag->ClearSubTag() ? 1 : 0;
}

}  // extern "C"
