/*
 * Receives named analytics events with SDKParam parameters; the differing signature lets one class
 * implement both variants.
 */
#pragma once

#include <string>

#include "sdk/SDKTypes.h"

namespace SDK {

class ITrackAnalyseEventTypeless {
  public:
    virtual ~ITrackAnalyseEventTypeless() = default;
    virtual void TrackAnalyseEvent(const std::string& evName, const SDKParam& param) = 0;
};

}  // namespace SDK
