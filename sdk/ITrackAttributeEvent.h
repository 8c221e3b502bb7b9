/*
 * Receives named attribute events through a method name distinct from the analytics interfaces'
 * TrackAnalyseEvent.
 */
#pragma once

#include <string>

#include "sdk/SDKTypes.h"

namespace SDK {

class ITrackAttributeEvent {
  public:
    virtual ~ITrackAttributeEvent() = default;
    virtual void TrackAttributeEvent(const std::string& evName, const SDKParam& param) = 0;
};

}  // namespace SDK
