/*
 * Imitates Java lookups with C++ objects. FindClass hands out a marker for the player class,
 * GetStaticObjectField trades that marker for a reference to the current activity, and
 * CallVoidMethod forwards to the activity inside it. The dynamic type of a JavaRef decides what it
 * may be used for, and a mismatch throws JavaError with Java's wording.
 */
#include "engine/android/DesktopJavaBridge.h"

#include <utility>

namespace Engine::Android {

namespace {

struct PlayerClassRef final : JavaRef {};

// Holds the activity the way a global reference holds a Java object.
struct ActivityRef final : JavaRef {
    explicit ActivityRef(std::shared_ptr<DesktopActivity> a) : activity(std::move(a)) {}
    std::shared_ptr<DesktopActivity> activity;
};

}  // namespace

void DesktopJavaBridge::SetCurrentActivity(std::shared_ptr<DesktopActivity> activity) {
    std::lock_guard lock(mutex_);
    activity_ = std::move(activity);
}

std::unique_ptr<JavaRef> DesktopJavaBridge::FindClass(const std::string& name) {
    if (name != kPlayerClass)
        return nullptr;
    return std::make_unique<PlayerClassRef>();
}

std::unique_ptr<JavaRef> DesktopJavaBridge::GetStaticObjectField(const JavaRef& javaClass,
                                                                 const std::string& field) {
    // Both the marker type and the field name have to match.
    if (!dynamic_cast<const PlayerClassRef*>(&javaClass) || field != kCurrentActivityField)
        throw JavaError("java.lang.NoSuchFieldError: " + field);
    std::lock_guard lock(mutex_);
    if (!activity_)
        return nullptr;
    // The reference shares ownership, so it keeps its activity alive even after another one is
    // set.
    return std::make_unique<ActivityRef>(activity_);
}

void DesktopJavaBridge::CallVoidMethod(const JavaRef& object, const std::string& method,
                                       const std::vector<std::string>& args) {
    const auto* activity = dynamic_cast<const ActivityRef*>(&object);
    if (!activity)
        throw JavaError("java.lang.NoSuchMethodError: " + method);
    // Called without mutex_, so the activity may itself call SetCurrentActivity.
    activity->activity->Call(method, args);
}

void DesktopJavaBridge::CallStaticVoidMethod(const JavaRef&, const std::string& method,
                                             const std::vector<std::string>&) {
    // The substitute's player class has no static methods of its own.
    throw JavaError("java.lang.NoSuchMethodError: " + method);
}

}  // namespace Engine::Android
