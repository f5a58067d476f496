// tinyxml2 in the loop benchmarks: parse to a tree, compact write, deep copy,
// free, walk (the operations are in tinyxml2_ops.h).

#include "bench_common.h"

namespace kivbench {

void AddTinyxml2(std::vector<Op>& ops) {
  ops.push_back({OpKind::kParse, "tinyxml2", TimeLoad<Tinyxml2>});
  ops.push_back({OpKind::kWrite, "tinyxml2", TimeWrite<Tinyxml2>});
  ops.push_back({OpKind::kCopy, "tinyxml2", TimeCopy<Tinyxml2>});
  ops.push_back({OpKind::kFree, "tinyxml2", TimeFree<Tinyxml2>});
  ops.push_back({OpKind::kWalk, "tinyxml2", TimeWalk<Tinyxml2>});
}

}  // namespace kivbench
