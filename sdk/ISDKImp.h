#pragma once
// An SDK implementation. The manager tests each one for the other capability interfaces at
// every request.

namespace SDK {

class ISDKImp {
  public:
    virtual ~ISDKImp() = default;
    virtual void ReqInit() = 0;
};

}  // namespace SDK
