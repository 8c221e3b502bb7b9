/*
 * Resumes coroutine frames step by step and keeps the list of those still running. A co_await in a
 * body records its wait on the promise through await_transform; Routine::Step asks WaitOver
 * whether that wait has ended, or steps an awaited child, before it resumes the frame. The
 * scheduler steps its live entries once per Step. While stepping_ is set, stopped entries are only
 * flagged and new ones collect in started_, so the list being walked keeps its size; both are
 * sorted out when the Step ends.
 */
#include "engine/core/Routine.h"

#include <fmt/format.h>

#include <utility>

#include "engine/core/Log.h"
#include "engine/core/Time.h"

namespace Engine {

namespace {

// Rethrows the exception in flight to learn its type, so it must be called from inside a catch
// handler; with no active exception, the bare throw would terminate the program.
void LogCurrentException(const char* what) {
    try {
        throw;
    } catch (const std::exception& e) {
        Log::Exception(fmt::format("Routine threw{}: {}", what, e.what()));
    } catch (...) {
        Log::Exception(fmt::format("Routine threw{}: unknown exception", what));
    }
}

}  // namespace

// ---- Routine ----------------------------------------------------------------------------

Routine::Routine(Routine&& other) noexcept
    : handle_(std::exchange(other.handle_, {})), started_(std::exchange(other.started_, false)) {}

Routine& Routine::operator=(Routine&& other) noexcept {
    if (this != &other) {
        // The new handle is in place before the old frame is destroyed, so destructors run by that
        // frame find this object already consistent.
        Handle old = std::exchange(handle_, std::exchange(other.handle_, {}));
        started_ = std::exchange(other.started_, false);
        if (old)
            old.destroy();
    }
    return *this;
}

Routine::~Routine() {
    if (handle_)
        handle_.destroy();
}

// An empty Routine counts as done. A finished frame stays suspended at its final suspend point
// until it is destroyed, so it can still be asked.
bool Routine::Done() const {
    return !handle_ || handle_.done();
}

bool Routine::Step() {
    if (Done())
        return false;
    promise_type& p = handle_.promise();
    if (started_) {
        if (p.child) {
            // The child is driven by this step; the parent goes on in the same step once the
            // child has finished.
            if (p.child->Step())
                return true;
            p.child.reset();
        } else {
            bool over = false;
            try {
                over = p.WaitOver();
            } catch (...) {
                LogCurrentException(" in its wait condition");
                // End the routine: destroying the suspended frame is the only way out.
                Handle h = std::exchange(handle_, {});
                // handle_ is already empty, so Done() holds while the frame's locals are
                // destroyed.
                h.destroy();
                return false;
            }
            if (!over)
                return true;
        }
    }
    started_ = true;
    // Drops the finished wait, and any condition it holds, before the body records its next one.
    p.wait = std::monostate{};
    // The body's exceptions are caught by promise_type::unhandled_exception.
    handle_.resume();
    return !handle_.done();
}

// Moves the child into heap storage owned by the parent's promise. Returning true leaves the
// parent suspended with child set, and the parent's later Steps drive the child from there.
bool Routine::await_suspend(std::coroutine_handle<promise_type> parent) {
    auto child = std::make_unique<Routine>(std::move(*this));
    child->Step();  // up to its first wait, now
    if (child->Done())
        return false;
    parent.promise().child = std::move(child);
    return true;
}

// Returning normally lets the coroutine reach its final suspend point, so Done() turns true and an
// awaiting parent goes on.
void Routine::promise_type::unhandled_exception() {
    LogCurrentException("");
}

std::suspend_always Routine::promise_type::await_transform(NextFrame) {
    wait = WaitFrames{1};
    return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitFrames w) {
    if (w.frames < 1)
        w.frames = 1;
    wait = w;
    return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitSeconds w) {
    // Both clocks are noted; WaitOver picks one by the realtime flag.
    waitStartScaled = Time::time;
    waitStartUnscaled = Time::unscaledTime;
    wait = w;
    return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitUntil w) {
    wait = std::move(w);
    return {};
}

std::suspend_always Routine::promise_type::await_transform(WaitWhile w) {
    wait = std::move(w);
    return {};
}

// Counts frames down as a side effect, so it must run once per Step. WaitFrames{3} goes 2, 1, 0
// and is over on the third call.
bool Routine::promise_type::WaitOver() {
    if (auto* frames = std::get_if<WaitFrames>(&wait))
        return --frames->frames <= 0;
    if (auto* seconds = std::get_if<WaitSeconds>(&wait)) {
        const double elapsed = seconds->realtime ? Time::unscaledTime - waitStartUnscaled
                                                 : Time::time - waitStartScaled;
        return elapsed >= seconds->seconds;
    }
    // An empty condition counts as over, in both forms, because calling an empty std::function
    // would throw.
    if (auto* until = std::get_if<WaitUntil>(&wait))
        return !until->condition || until->condition();
    if (auto* whileWait = std::get_if<WaitWhile>(&wait))
        return !whileWait->condition || !whileWait->condition();
    return true;  // std::monostate: no wait recorded
}

// ---- RoutineScheduler --------------------------------------------------------------------

namespace {
// Needed because expired() is also true for a weak_ptr that never had an owner, and such routines
// must keep running.
bool HasOwner(const std::weak_ptr<const void>& owner) {
    // True for any weak_ptr made from a shared_ptr (even an expired one), false for a
    // default-constructed one.
    const std::weak_ptr<const void> none;
    return owner.owner_before(none) || none.owner_before(owner);
}
}  // namespace

RoutineScheduler::Id RoutineScheduler::Start(Routine routine, std::weak_ptr<const void> owner) {
    if (routine.Done())
        return 0;
    const bool owned = HasOwner(owner);
    if (owned && owner.expired())
        return 0;
    // The body runs to its first wait before an entry or id exists, so a routine that finishes
    // here takes neither. Ids start at 1, which leaves 0 free to mean "not running".
    if (!routine.Step())
        return 0;
    const Id id = nextId_++;
    Entry entry{id, std::move(routine), std::move(owner), owned};
    (stepping_ ? started_ : entries_).push_back(std::move(entry));
    return id;
}

void RoutineScheduler::Stop(Id id) {
    for (auto* list : {&entries_, &started_}) {
        for (auto it = list->begin(); it != list->end(); ++it) {
            if (it->id != id)
                continue;
            // Erasing during a Step would shift the entries its index loop is walking. An unknown
            // id matches nothing and is ignored.
            if (stepping_) {
                it->stopped = true;
            } else {
                Routine dead = std::move(it->routine);  // destroyed after the erase
                list->erase(it);
            }
            return;
        }
    }
}

void RoutineScheduler::StopOwnedBy(const void* owner) {
    // Collects the removed routines so that their frames are destroyed on return, after both lists
    // have been walked; a frame's destructors may call back into the scheduler.
    std::vector<Entry> dead;
    for (auto* list : {&entries_, &started_}) {
        for (auto it = list->begin(); it != list->end();) {
            if (it->owned && !it->stopped && it->owner.lock().get() == owner) {
                if (stepping_) {
                    it->stopped = true;
                } else {
                    dead.push_back(std::move(*it));
                    it = list->erase(it);
                    continue;
                }
            }
            ++it;
        }
    }
}

void RoutineScheduler::StopAll() {
    if (stepping_) {
        for (auto& e : entries_)
            e.stopped = true;
        for (auto& e : started_)
            e.stopped = true;
        return;
    }
    // started_ needs no handling here: it is filled only during a Step and emptied when that Step
    // ends.
    std::vector<Entry> dead = std::move(entries_);
    entries_.clear();
    dead.clear();  // frames destroyed while the scheduler is already consistent
}

void RoutineScheduler::Step() {
    Step(nullptr);
}

void RoutineScheduler::Step(const std::function<void()>& beforeResume) {
    if (stepping_)
        return;
    // Declared outside the inner block so that it outlives Finish, which fills it.
    std::vector<Entry> dead;
    {
        struct Finish {
            RoutineScheduler& self;
            std::vector<Entry>& dead;
            // Runs on scope exit, also when beforeResume throws, so stepping_ cannot stay set.
            // Survivors keep their order and the newly started routines follow them.
            ~Finish() {
                auto& entries = self.entries_;
                std::vector<Entry> live;
                live.reserve(entries.size() + self.started_.size());
                for (auto& e : entries)
                    (e.stopped ? dead : live).push_back(std::move(e));
                for (auto& e : self.started_)
                    (e.stopped ? dead : live).push_back(std::move(e));
                entries = std::move(live);
                self.started_.clear();
                self.stepping_ = false;
            }
        } finish{*this, dead};
        stepping_ = true;
        if (beforeResume)
            beforeResume();
        // Index loop: entries_ is never resized while stepping_ (new routines go to started_).
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            Entry& e = entries_[i];
            if (e.stopped)
                continue;
            if (e.owned && e.owner.expired()) {
                e.stopped = true;  // dropped without being resumed
                continue;
            }
            if (!e.routine.Step())
                e.stopped = true;
        }
    }
    // `dead` is destroyed here, after the scheduler is consistent again.
}

// Flagged entries stay in the lists until the Step ends, hence the test. A routine whose owner has
// expired still counts until the next Step drops it.
std::size_t RoutineScheduler::Count() const {
    std::size_t n = 0;
    for (const auto& e : entries_)
        n += e.stopped ? 0 : 1;
    for (const auto& e : started_)
        n += e.stopped ? 0 : 1;
    return n;
}

}  // namespace Engine
