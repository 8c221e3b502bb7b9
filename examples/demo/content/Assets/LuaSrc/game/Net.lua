-- The game-server connection: framed TCP with protobuf bodies (schema in data.proto_define).
local pb = require("pb")
local json = require("rapidjson")

local Net = {}

local MSG = { LOGIN_REQ = 1001, LOGIN_RESP = 1002, PUSH_NOTICE = 1005 }
local client
local outgoing

assert(pb.load(require("data.proto_define").descriptor), "the game-server schema does not load")

local function serverAddress()
  local text = Nexil.IOUtils.ReadTextFromResources("game_server.json")
  local address = json.decode(text)
  return address.host, address.port
end

-- Logs in with the SDK's login path as the account; done(summary, ok) once the answer and the welcome push are in.
function Net.login(account, done)
  local host, port = serverAddress()
  local got = {}
  local function finish(summary, ok)
    if done then done(summary, ok) end
    done = nil
  end
  client = Nexil.TcpClient()
  client.PullSendMsgFunc = function() return outgoing end
  client.ErrHandler = function(err) finish("connection failed: " .. err, false) end
  client.ConnectHandler = function()
    outgoing = pb.encode("nexil.devserver.LoginReq", { account = account, token = "demo" })
    client:Send(MSG.LOGIN_REQ, #outgoing)
  end
  client.MsgHanderFunc = function(id, len, body)
    if id == MSG.LOGIN_RESP then
      got.login, got.loginBytes = pb.decode("nexil.devserver.LoginResp", body), len
    elseif id == MSG.PUSH_NOTICE then
      got.push = pb.decode("nexil.devserver.PushNotice", body)
    end
    if got.login and got.push then
      finish(string.format("login code %d, player %d (%d-byte answer), compressed push '%s'",
        got.login.code, got.login.player_id, got.loginBytes, got.push.text:sub(1, 30) .. "..."),
        got.login.code == 0)
    end
  end
  client:Connect(host, port)
end

function Net.close()
  if client then
    client.PullSendMsgFunc = nil  -- Dispose lets go of the other callbacks itself
    client:Dispose()
    client = nil
  end
end

return Net
