-- Entry of the game proper (a built-in bundle); the game itself comes from remote bundles.
local M = {}

function M.start(contentReady)
  print("main: entering the game, content ready: " .. tostring(contentReady))
  -- The gate only stores "agreement"; remember which version was accepted.
  Engine.KeyValueStore.SetInt("agreementVersion", AGREEMENT_VERSION)
  Engine.KeyValueStore.Save()
  require("system.systemInit").run()
end

return M
