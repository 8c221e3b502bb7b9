#pragma once
// A Java call or lookup failed; the text is the Java exception ("java.lang.X: message").

#include <stdexcept>

namespace Engine::Android {

class JavaError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace Engine::Android
