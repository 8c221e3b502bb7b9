/*
 * Moves the cursor through a stack of nested views; entering a value first puts the outer cursor
 * past it, so leaving only has to pop.
 */
#include "engine/lua/modules/PbSlice.h"

bool PbSlice::Seek(size_t pos) {
    if (pos > Size()) {
        return false;
    }
    // A pos equal to Size() is accepted and leaves nothing remaining.
    levels_.back().pos = Top().begin + pos;
    return true;
}

bool PbSlice::EnterLength() {
    PbWireReader r = Reader();
    const char* data = nullptr;
    size_t size = 0;
    if (!r.ReadBytes(data, size)) {
        return false;
    }
    Commit(r);
    levels_.push_back({data, data, data + size});
    return true;
}

bool PbSlice::EnterRange(size_t from, size_t to) {
    if (from > to || to > Size()) {
        return false;
    }
    const char* begin = Top().begin;
    levels_.back().pos = begin + to;
    levels_.push_back({begin + from, begin + from, begin + to});
    return true;
}

int PbSlice::Leave(int count) {
    int left = 0;
    while (left < count && levels_.size() > 1) {
        levels_.pop_back();
        ++left;
    }
    return left;
}
