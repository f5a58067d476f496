// The parser handle and the one-call parse.

#include "kivxml.h"
#include "parse/xml_parser.h"

extern "C" {

XMLParser* KIVXML_CALL kivCreateXMLParser(void) {
  return XMLParser::Create();
}

void KIVXML_CALL kivDeleteXMLParser(XMLParser* parser) {
  if (parser == nullptr) return;
  XMLParser::Destroy(parser);
}

int KIVXML_CALL kivParserXMLBuffer(XMLParser* parser, const char* buffer,
                                   int length, int final) {
  // Both pointers are tested before Feed, even when length is 0, so a caller that only wants to
  // signal the end must still pass a non-null buffer.
  if (parser == nullptr || buffer == nullptr) return 0;
  return parser->Feed(buffer, length, final != 0) ? 1 : 0;
}

XMLTag* KIVXML_CALL kivGetParserXML(XMLParser* parser, int detach) {
  return parser == nullptr ? nullptr : parser->TakeRoot(detach != 0);
}

XMLTag* KIVXML_CALL kivXMLFromString(const char* text) {
  // An empty text is not null and is still handed to ParseString.
  return text == nullptr ? nullptr : XMLParser::ParseString(text);
}

}  // extern "C"
