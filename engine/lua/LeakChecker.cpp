/*
 * Finds Lua tables that gain entries between two points in time. Snapshot walks the tables
 * reachable from the globals and the registry and stores each one's entry count in a Lua table
 * keyed by the table itself. Compare repeats the walk and records tables whose count rose, and
 * Report formats them. The walk keeps its bookkeeping at fixed stack slots, so code running during
 * it must leave those slots in place.
 */
#include "engine/lua/LeakChecker.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <stdexcept>

#include "engine/lua/Vm.h"
#include "engine/lua/VmClasses.h"

namespace Engine::Lua {

namespace {

bool IsIdentifier(std::string_view s) {
    // The cast to unsigned char is needed because the character functions are undefined for
    // negative values, which bytes above 127 can be.
    if (s.empty() || std::isdigit(static_cast<unsigned char>(s.front()))) {
        return false;
    }
    return std::all_of(s.begin(), s.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
    });
}

// Gives the path suffix for a key: .name, [3], or ["two words"] cut to 40 bytes. Numbers are not
// read with lua_tolstring, which would convert the key in place and break the running lua_next.
std::string KeyText(lua_State* L, int key) {
    switch (lua_type(L, key)) {
        case LUA_TSTRING: {
            size_t length = 0;
            const char* s = lua_tolstring(L, key, &length);
            const std::string_view text(s, length);
            if (IsIdentifier(text)) {
                return "." + std::string(text);
            }
            return "[\"" + std::string(text.substr(0, 40)) + "\"]";
        }
        case LUA_TNUMBER:
            if (lua_isinteger(L, key)) {
                return "[" + std::to_string(lua_tointeger(L, key)) + "]";
            }
            return "[" + std::to_string(lua_tonumber(L, key)) + "]";
        default:
            return std::string("[") + luaL_typename(L, key) + "]";
    }
}

// Breadth-first walk over the reachable tables; calls visit(tableIndex, path, depth, entries).
class TableWalk {
  public:
    using Visit = std::function<void(lua_State*, int, const std::string&, int, std::size_t)>;

    TableWalk(Vm& vm, const Reference* exclude) : L_(vm.State()) {
        if (L_ == nullptr) {
            throw std::logic_error("the Lua VM was disposed");
        }
        // Recorded before anything is pushed, so the destructor also removes values that callers
        // push after constructing the walk.
        base_ = lua_gettop(L_);
        luaL_checkstack(L_, 12, nullptr);
        lua_newtable(L_);
        seen_ = lua_gettop(L_);
        lua_newtable(L_);
        queue_ = lua_gettop(L_);
        // Tables marked here are skipped by Enqueue, which keeps the walk's own tables, the
        // excluded one and the binding's internal ones out of the results.
        MarkSeen(seen_);
        MarkSeen(queue_);
        if (exclude != nullptr && exclude->Alive()) {
            exclude->Push(L_);
            MarkSeen(lua_gettop(L_));
            lua_pop(L_, 1);
        }
        vm.Classes().ForEachInternalTable(L_, [this](lua_State*, int index) { MarkSeen(index); });
    }
    ~TableWalk() { lua_settop(L_, base_); }
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;

    void Run(const Visit& visit) {
        lua_pushglobaltable(L_);
        // Queued before the registry, which also holds the globals table, so that table gets the
        // path _G.
        Enqueue(lua_gettop(L_), "_G", 0);
        lua_pop(L_, 1);
        lua_pushvalue(L_, LUA_REGISTRYINDEX);
        Enqueue(lua_gettop(L_), "registry", 0);
        lua_pop(L_, 1);
        // tail_ grows while the loop runs. Queue positions start at 1 and the vectors at 0, so
        // head 1 uses paths_[0].
        for (lua_Integer head = 1; head <= tail_; ++head) {
            lua_rawgeti(L_, queue_, head);
            const int t = lua_gettop(L_);
            // Copied, not referenced, because Enqueue appends to paths_ and may reallocate it.
            const std::string path = paths_[static_cast<size_t>(head - 1)];
            const int depth = depths_[static_cast<size_t>(head - 1)];
            std::size_t entries = 0;
            lua_pushnil(L_);
            // The traversal is raw and t is not modified during it, as lua_next requires.
            while (lua_next(L_, t) != 0) {
                ++entries;
                const int key = lua_gettop(L_) - 1;
                const int value = key + 1;
                if (lua_type(L_, value) == LUA_TTABLE) {
                    Enqueue(value, path + KeyText(L_, key), depth + 1);
                } else if (lua_type(L_, value) == LUA_TFUNCTION) {
                    EnqueueUpvalues(value, path + KeyText(L_, key), depth + 1);
                }
                if (lua_type(L_, key) == LUA_TTABLE) {
                    Enqueue(key, path + "[key]", depth + 1);
                }
                // Drops the value and leaves the key for the next lua_next.
                lua_pop(L_, 1);
            }
            if (lua_getmetatable(L_, t) != 0) {
                Enqueue(lua_gettop(L_), path + "<metatable>", depth + 1);
                lua_pop(L_, 1);
            }
            visit(L_, t, path, depth, entries);
            // Also clears whatever the visitor left above t.
            lua_settop(L_, t - 1);
        }
    }

  private:
    void MarkSeen(int index) {
        lua_pushvalue(L_, index);
        lua_pushboolean(L_, 1);
        lua_rawset(L_, seen_);
    }

    // Marks a table when it is queued, not when it is visited, so cycles end and a table keeps the
    // path on which it was first found.
    void Enqueue(int index, std::string path, int depth) {
        index = lua_absindex(L_, index);
        lua_pushvalue(L_, index);
        const bool seen = lua_rawget(L_, seen_) != LUA_TNIL;
        lua_pop(L_, 1);
        if (seen) {
            return;
        }
        MarkSeen(index);
        lua_pushvalue(L_, index);
        // The queue slot, paths_ and depths_ advance together; adding to one alone would pair
        // tables with wrong paths.
        lua_rawseti(L_, queue_, ++tail_);
        paths_.push_back(std::move(path));
        depths_.push_back(depth);
    }

    // Follows tables captured by a Lua function, giving paths such as _G.f<cache>. Functions held
    // in upvalues are not followed further.
    void EnqueueUpvalues(int function, const std::string& path, int depth) {
        if (lua_iscfunction(L_, function)) {
            return;
        }
        for (int i = 1;; ++i) {
            const char* name = lua_getupvalue(L_, function, i);
            if (name == nullptr) {
                break;
            }
            if (lua_type(L_, -1) == LUA_TTABLE) {
                Enqueue(lua_gettop(L_), path + "<" + (*name ? name : "?") + ">", depth);
            }
            lua_pop(L_, 1);
        }
    }

    lua_State* L_;
    int base_ = 0;
    int seen_ = 0;
    int queue_ = 0;
    lua_Integer tail_ = 0;
    std::vector<std::string> paths_;
    std::vector<int> depths_;
};

}  // namespace

LeakSnapshot LeakChecker::Snapshot(Vm& vm) {
    lua_State* L = vm.State();
    if (L == nullptr) {
        throw std::logic_error("the Lua VM was disposed");
    }
    lua_newtable(L);
    // Weak keys let the snapshot identify tables without keeping them alive, so garbage can still
    // be collected between the two walks.
    lua_createtable(L, 0, 1);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    LeakSnapshot snapshot;
    snapshot.sizes_ = TableRef::FromStack(L, -1);
    lua_pop(L, 1);

    TableWalk walk(vm, &snapshot.sizes_);
    std::size_t count = 0;
    snapshot.sizes_.Push(L);
    // An absolute index, valid in the callback because the walk uses the same state.
    const int sizes = lua_gettop(L);
    walk.Run([&](lua_State* S, int t, const std::string&, int, std::size_t entries) {
        lua_pushvalue(S, t);
        lua_pushinteger(S, static_cast<lua_Integer>(entries));
        lua_rawset(S, sizes);
        ++count;
    });
    snapshot.count_ = count;
    return snapshot;
}

LeakComparison LeakChecker::Compare(Vm& vm, const LeakSnapshot& snapshot) {
    LeakComparison comparison;
    // A snapshot that is empty or no longer alive gives an empty comparison.
    if (snapshot.sizes_.Empty() || !snapshot.sizes_.Alive()) {
        return comparison;
    }
    lua_State* L = vm.State();
    TableWalk walk(vm, &snapshot.sizes_);
    snapshot.sizes_.Push(L);
    const int sizes = lua_gettop(L);
    walk.Run([&](lua_State* S, int t, const std::string& path, int depth, std::size_t entries) {
        lua_pushvalue(S, t);
        // Tables created after the snapshot have no stored count and are ignored. A table going
        // from 10 to 12 entries is recorded; an equal or smaller count is not.
        if (lua_rawget(S, sizes) == LUA_TNUMBER) {
            const auto before = static_cast<std::size_t>(lua_tointeger(S, -1));
            if (entries > before) {
                comparison.grown_.push_back({path, depth, before, entries});
            }
        }
        lua_pop(S, 1);
    });
    return comparison;
}

// Lists tables up to maxDepth and merely counts the deeper ones, so growth further down is still
// mentioned.
std::string LeakChecker::Report(const LeakComparison& comparison, int maxDepth) {
    std::vector<GrownTable> shown;
    std::size_t deeper = 0;
    for (const GrownTable& t : comparison.Grown()) {
        if (t.depth <= maxDepth) {
            shown.push_back(t);
        } else {
            ++deeper;
        }
    }
    std::sort(shown.begin(), shown.end(), [](const GrownTable& a, const GrownTable& b) {
        // Cannot wrap around, since Compare records a table only when after exceeds before.
        // Largest growth comes first; equal growth is ordered by path to keep the report stable.
        const auto ga = a.after - a.before;
        const auto gb = b.after - b.before;
        return ga != gb ? ga > gb : a.path < b.path;
    });
    std::string report =
        "tables that grew: " + std::to_string(comparison.PotentialLeakCount()) + "\n";
    for (const GrownTable& t : shown) {
        report += "  " + t.path + ": " + std::to_string(t.before) + " -> " +
                  std::to_string(t.after) + " (+" + std::to_string(t.after - t.before) + ")\n";
    }
    if (deeper > 0) {
        report += "  (" + std::to_string(deeper) + " more deeper than " + std::to_string(maxDepth) +
                  ")\n";
    }
    return report;
}

}  // namespace Engine::Lua
