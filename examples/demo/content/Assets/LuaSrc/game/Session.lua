-- The demo session: spawn the hero from its template, talk to the game server, report what
-- happened and quit.
local Net = require("game.Net")
local Sdk = require("game.Sdk")
local Chat = require("game.Chat")

local Session = {}

-- Waits are bounded in wall-clock seconds: simulated frames can run much faster than the
-- network.
local TIMEOUT = 15
local state = { step = "start", since = os.time() }
local report = {}

local function note(key, value)
  report[#report + 1] = key .. ": " .. value
end

local function advance(step)
  state.step, state.since = step, os.time()
end

function Session.start()
  note("agreement", Boot.agreementStored and "stored from an earlier run" or "accepted now")
  note("game", "entered")
  local handle = Nexil.AddressableHelper.InstantiateAsync("prefabs/Hero.json", nil, false, true)
  handle:Completed(function(h)
    if tostring(h.Status) ~= "Succeeded" and h.OperationException then
      note("behaviour", "template failed: " .. h.OperationException)
      Session.finish(1)
    end
  end)
  advance("waitHero")
end

-- Called by the hero's behaviour once it has started.
function Session.heroAlive(hero)
  note("behaviour", string.format("alive on '%s' (hp %d, label '%s')",
    hero.sceneObject.name, hero.hp, hero.label.text))
  advance("sdk")
  Sdk.login(function(uri, seen)
    local shown = uri and uri:gsub("token=[^&]*", "token=***") or "none"
    note("sdk", "events " .. table.concat(seen, ", ") .. "; login path " .. shown)
    if not uri then return advance("failed") end
    advance("login")
    Net.login(uri, function(summary, ok)
      note("server", summary)
      if not ok then return advance("failed") end
      advance("chat")
      Chat.run(function(filtered, notice, chatOk)
        note("chat", filtered)
        note("notice", notice)
        advance(chatOk and "done" or "failed")
      end)
    end)
  end)
end

function Session.update()
  if state.step == "done" then
    Session.finish(0)
  elseif state.step == "failed" then
    Session.finish(1)
  elseif state.step ~= "quit" and os.time() - state.since > TIMEOUT then
    note(state.step, "timed out")
    Session.finish(1)
  end
end

function Session.finish(code)
  advance("quit")
  Net.close()
  for _, line in ipairs(report) do print("demo: " .. line) end
  Engine.Application.Quit(code)
end

return Session
