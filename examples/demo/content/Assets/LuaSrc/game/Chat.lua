-- Chat hygiene and the server notice: masks a chat line with the banned-words sheet, then
-- fetches the notice from the content host over HTTP.
local json = require("rapidjson")

local Chat = {}

local LINE = "hello spam, you badword 坏蛋!"

local function noticeUrl()
  local text = Nexil.IOUtils.ReadTextFromResources("game_server.json")
  return json.decode(text).notice
end

-- done(filterSummary, noticeSummary, ok)
function Chat.run(done)
  local Filter = Nexil.Utils.IllegalWordsFilter
  Filter.Init("data_words", function(result)
    if result ~= Nexil.Utils.InitResult.Success then
      return done("words filter failed to initialise (" .. tostring(result) .. ")", "skipped", false)
    end
    local masked = Filter.filterIllegalWords(LINE)
    local filterSummary = string.format("'%s' -> '%s' (%d banned words)", LINE, masked,
      Filter.getIllegalWordCount())
    Nexil.LuaHttp.Get(noticeUrl(), function(body)
      local notice = json.decode(body)
      done(filterSummary, string.format("'%s' (version %s)", notice.title, notice.version), true)
    end, function(err, code)
      done(filterSummary, string.format("failed: %s (%d)", err, code), false)
    end)
  end)
end

return Chat
