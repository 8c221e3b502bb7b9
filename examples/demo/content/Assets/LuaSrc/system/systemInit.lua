-- Starts the demo session once the scripts are in memory.
local Session = require("game.Session")

local M = {}

function M.run()
  App.update = Session.update
  Session.start()
end

return M
