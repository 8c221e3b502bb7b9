#pragma once

#include <string>

#include "sdk/SDKTypes.h"

namespace SDK {

// Receives the messages the manager passes on (SDKManager::SendMsgToSDK).
class ISDKMsgReceiver {
  public:
    virtual ~ISDKMsgReceiver() = default;
    virtual void OnMsgReceiveFromSDK(const std::string& msgName, const StringMap& param) = 0;
};

}  // namespace SDK
