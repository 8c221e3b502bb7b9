#pragma once
// Table-growth leak checker: a snapshot records the size of every table reachable from the
// globals and the registry (through tables, keys, metatables and the upvalues of Lua
// functions); a later comparison lists the tables that grew since. The binding's own tables
// (class tables, member caches, the object cache) are left out.

#include <cstddef>
#include <string>
#include <vector>

#include "engine/lua/TableRef.h"

namespace Engine::Lua {

class Vm;

class LeakSnapshot {
  public:
    // Tables recorded.
    std::size_t PotentialLeakCount() const { return count_; }
    bool Empty() const { return sizes_.Empty(); }

  private:
    friend class LeakChecker;
    TableRef sizes_;  // weak-keyed: table -> entry count
    std::size_t count_ = 0;
};

struct GrownTable {
    std::string path;  // first path found, e.g. "_G.game.cache"
    int depth = 0;     // steps from the globals or the registry
    std::size_t before = 0;
    std::size_t after = 0;
};

class LeakComparison {
  public:
    // Tables that grew.
    std::size_t PotentialLeakCount() const { return grown_.size(); }
    const std::vector<GrownTable>& Grown() const { return grown_; }

  private:
    friend class LeakChecker;
    std::vector<GrownTable> grown_;
};

class LeakChecker {
  public:
    static LeakSnapshot Snapshot(Vm& vm);
    // Against an empty snapshot nothing counts as grown.
    static LeakComparison Compare(Vm& vm, const LeakSnapshot& snapshot);
    // One line per grown table up to `maxDepth` steps deep, largest growth first.
    static std::string Report(const LeakComparison& comparison, int maxDepth);
};

}  // namespace Engine::Lua
