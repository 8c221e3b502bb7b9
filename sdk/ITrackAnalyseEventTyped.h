/*
 * Receives named analytics events whose parameters come as an AnalyseMap rather than an SDKParam.
 */
#pragma once

#include <string>

#include "sdk/SDKTypes.h"

namespace SDK {

class ITrackAnalyseEventTyped {
  public:
    virtual ~ITrackAnalyseEventTyped() = default;
    virtual void TrackAnalyseEvent(const std::string& evName, const AnalyseMap& param) = 0;
};

}  // namespace SDK
