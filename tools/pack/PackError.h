#pragma once

#include <stdexcept>

namespace Nexil::Pack {

// A bad input or a failed write; the message says which file and what is wrong.
class PackError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace Nexil::Pack
