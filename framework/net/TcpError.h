#pragma once
// A failure of the TCP client's own (framing, check code, send preconditions). Its text is one
// of the client's messages ("check error", ...).

#include <stdexcept>

namespace Nexil {

class TcpError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

}  // namespace Nexil
