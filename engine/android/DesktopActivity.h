#pragma once
// An activity object of the desktop substitute: the C++ stand-in for the Java activity that
// the engine's player class holds as its current activity.

#include <string>
#include <vector>

namespace Engine::Android {

class DesktopActivity {
  public:
    virtual ~DesktopActivity() = default;
    // A void method taking strings. Throws JavaError for a method the activity does not have,
    // the way Java reports it ("java.lang.NoSuchMethodError: name").
    virtual void Call(const std::string& method, const std::vector<std::string>& args) = 0;
};

}  // namespace Engine::Android
