-- Behaviour of the hero template: names itself and tells the session it is alive.
local Texts = require("game.Texts")
local Session = require("game.Session")

local Hero = {}

function Hero.new()
  local hero = { hp = 100 }

  function hero._awake(self)
    -- self.label is injected by the template.
    self.label.text = string.format(Texts.welcome, Texts.heroName)
  end

  function hero._start(self)
    Session.heroAlive(self)
  end

  function hero._destroy(self)
    print("hero: gone")
  end

  return hero
end

return Hero
