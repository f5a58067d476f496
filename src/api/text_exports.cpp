// Writing XML text.

#include "kivxml.h"
#include "tree/xml_tag.h"

extern "C" {

const char* KIVXML_CALL kivXMLToString(XMLTag* tag) {
  return tag == nullptr ? nullptr : tag->ToString();
}

}  // extern "C"
