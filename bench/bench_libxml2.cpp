// libxml2 in the loop benchmarks: parse to a tree, compact write, deep copy,
// free, walk (the operations are in libxml2_ops.h).

#include "bench_common.h"

namespace kivbench {

void AddLibxml2(std::vector<Op>& ops) {
  xmlInitParser();
  ops.push_back({OpKind::kParse, "libxml2", TimeLoad<Libxml2>});
  ops.push_back({OpKind::kWrite, "libxml2", TimeWrite<Libxml2>});
  ops.push_back({OpKind::kCopy, "libxml2", TimeCopy<Libxml2>});
  ops.push_back({OpKind::kFree, "libxml2", TimeFree<Libxml2>});
  ops.push_back({OpKind::kWalk, "libxml2", TimeWalk<Libxml2>});
}

}  // namespace kivbench
