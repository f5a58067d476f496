/*
 * Hooks a parser's own entity guard into its libexpat handlers.
 */
#include "parse/entity_guard.h"

#include "parse/xml_parser.h"

namespace kivxml {

namespace {

EntityGuard* GuardOf(void* userData) {
  // The handlers' user data must be the XMLParser itself; static_cast cannot verify it.
  return &static_cast<XMLParser*>(userData)->entityGuard;
}

}  // namespace

void InstallEntityGuard(XMLParser* parser) noexcept {
  parser->entityGuard.Install<&GuardOf>(parser->expatParser);
}

}  // namespace kivxml
