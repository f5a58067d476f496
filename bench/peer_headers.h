// The headers of the peer libraries this build found: the benchmark programs
// that parse with every peer include this one list.
#ifndef KIVXML_BENCH_PEER_HEADERS_H
#define KIVXML_BENCH_PEER_HEADERS_H

#ifdef KIVXML_BENCH_PUGIXML
#include <pugixml.hpp>
#endif
#ifdef KIVXML_BENCH_TINYXML2
#include <tinyxml2.h>
#endif
#ifdef KIVXML_BENCH_LIBXML2
#include <libxml/parser.h>
#endif

#endif
