#pragma once

// A read cursor over wire bytes with nested views: entering a length-delimited value narrows
// the view to it, leaving returns to the enclosing view just past it.

#include "engine/lua/modules/PbWireReader.h"

#include <cstddef>
#include <vector>

class PbSlice {
  public:
    PbSlice(const char* data, size_t size) { levels_.push_back({data, data, data + size}); }

    int Level() const { return static_cast<int>(levels_.size()); }
    // Offsets inside the current view, from 0.
    size_t Pos() const { return static_cast<size_t>(Top().pos - Top().begin); }
    size_t Size() const { return static_cast<size_t>(Top().end - Top().begin); }
    size_t Remaining() const { return static_cast<size_t>(Top().end - Top().pos); }
    const char* Begin() const { return Top().begin; }
    const char* Current() const { return Top().pos; }
    bool Seek(size_t pos);

    // A reader over the rest of the view; Commit moves the cursor to where it stopped.
    PbWireReader Reader() const { return PbWireReader(Top().pos, Remaining()); }
    void Commit(const PbWireReader& r) { levels_.back().pos = r.Current(); }

    // Reads a length prefix and enters the bytes it covers.
    bool EnterLength();
    // Enters [from, to) of the current view; the cursor of the current view moves to `to`.
    bool EnterRange(size_t from, size_t to);
    // Leaves up to `count` views, never the outermost one; returns how many were left.
    int Leave(int count);

  private:
    struct View {
        const char* begin;
        const char* pos;
        const char* end;
    };
    const View& Top() const { return levels_.back(); }

    std::vector<View> levels_;
};
