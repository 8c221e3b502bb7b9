-- The platform SDK: initialise, then log in; the login answer carries the game server's
-- login path.
local Sdk = {}

-- done(uri or nil, seen) where seen lists the SDK events in arrival order.
function Sdk.login(done)
  local seen = {}
  SDK.SDKManager.SetCallbackFunc(function(e)
    seen[#seen + 1] = e.event
    if e.event == "init" then
      if e.res == "success" then
        SDK.SDKManager.ReqLogin({})
      else
        done(nil, seen)
      end
    elseif e.event == "login" then
      done(e.res == "success" and e.uri or nil, seen)
    end
  end)
  SDK.SDKManager.ReqInit()
end

return Sdk
