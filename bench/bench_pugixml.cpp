// pugixml in the loop benchmarks: parse to a tree, compact write, deep copy
// (also after a write), free, walk (the operations are in pugixml_ops.h).

#include "bench_common.h"

namespace kivbench {

void AddPugixml(std::vector<Op>& ops) {
  ops.push_back({OpKind::kParse, "pugixml", TimeLoad<Pugixml>});
  ops.push_back({OpKind::kWrite, "pugixml", TimeWrite<Pugixml>});
  ops.push_back({OpKind::kCopy, "pugixml", TimeCopy<Pugixml>});
  // pugixml keeps no text of a write, so this is its plain copy again.
  ops.push_back({OpKind::kCopyAfterWrite, "pugixml",
                 TimeCopy<Pugixml, /*kAfterWrite=*/true>});
  ops.push_back({OpKind::kFree, "pugixml", TimeFree<Pugixml>});
  ops.push_back({OpKind::kWalk, "pugixml", TimeWalk<Pugixml>});
}

}  // namespace kivbench
