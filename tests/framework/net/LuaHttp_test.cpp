// HTTP for scripts against a cpp-httplib server in this process: query building, form posts,
// failures (status, refused, malformed), cancel, quit, pictures as sprites and HTTPS checked
// against a test authority. Requests run as routines of the LuaHttp component, so the tests
// run real frames.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>
#include <asio/ip/tcp.hpp>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "engine/core/Application.h"
#include "engine/core/Settings.h"
#include "engine/lua/Lua.h"
#include "engine/render/Texture2D.h"
#include "engine/scene/Runtime.h"
#include "engine/scene/World.h"
#include "framework/net/LuaHttp.h"
#include "framework/net/lua_udp_http.h"
#include "tests/support/EngineFixture.h"

namespace Nexil::Testing {
namespace {

using namespace std::chrono_literals;

// The HTTP server answers on its own thread, while scripts, frames and callbacks run on the test
// thread. Callbacks leave strings in the Lua table `results`, and the tests run frames until the
// wanted key appears there.
class LuaHttpTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        RegisterLuaUdpHttp();
        runtime_ = std::make_unique<Engine::Runtime>();
        vm_ = std::make_unique<Engine::Lua::Vm>();
        server_.Get("/echo", [this](const httplib::Request& req, httplib::Response& res) {
            ++served_;
            // Returns the request target as it was received, still escaped, so a test can compare
            // the exact query the client built.
            res.set_content(req.target, "text/plain");
        });
        server_.Post("/form", [](const httplib::Request& req, httplib::Response& res) {
            // Joins the content type and the raw body with '|', which lets one result string prove
            // both.
            res.set_content(req.get_header_value("Content-Type") + "|" + req.body, "text/plain");
        });
        server_.Get("/png", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(png_, "image/png");
        });
        // Binding comes before the thread starts, so the port is known when the script's base
        // address is built. The listen call blocks until the server is stopped and therefore needs
        // its own thread.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // ok and failed each return a closure bound to a key. Success stores 'ok <text>', failure
        // stores 'fail <code> <error>', and a key that nobody has called back for stays nil.
        Run("base = 'http://127.0.0.1:" + std::to_string(port_) + R"('
            results = {}
            function ok(key) return function(r) results[key] = 'ok ' .. tostring(r) end end
            function failed(key)
                return function(e, code) results[key] = 'fail ' .. code .. ' ' .. e end
            end
        )");
    }
    void TearDown() override {
        runtime_->Shutdown();  // closes the web client's kept-alive connections first
        // Stopping the server makes the listen call return, without which the join would wait
        // forever.
        server_.stop();
        thread_.join();
        // The Vm goes before the runtime, the reverse of the order in which SetUp made them.
        vm_.reset();
        runtime_.reset();
        EngineFixture::TearDown();
    }

    // Collects every value the chunk returns, in order, as strings. Scripts put tostring around
    // values that may be nil or boolean.
    std::vector<std::string> Run(const std::string& code) {
        std::vector<std::string> out;
        for (const auto& v : vm_->DoString(code, "test")) {
            out.push_back(v.AsString());
        }
        return out;
    }
    // The key is pasted between single quotes, so it must not contain one. A missing result comes
    // back as the text "nil".
    std::string Result(const std::string& key) {
        return Run("return tostring(results['" + key + "'])").at(0);
    }
    // Runs frames until `done` holds (at most ten seconds of wall time).
    bool FramesUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // The condition is tested before the first frame and again before the deadline, so a
        // result that is already there costs no frame, and one that arrives in the last frame
        // still counts.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            runtime_->RunFrame();
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    // Either outcome ends the wait, since ok and failed write to the same key; the caller has to
    // check which one it got.
    bool FramesUntilResult(const std::string& key) {
        return FramesUntil([&] { return Result(key) != "nil"; });
    }
    // Every request's routine has finished: delivered and released.
    bool FramesUntilIdle() {
        // Counts the routines of the whole world, so a routine started by something other than
        // LuaHttp would also hold this up.
        return FramesUntil([] { return Engine::World::Routines().Count() == 0; });
    }

    std::unique_ptr<Engine::Runtime> runtime_;
    std::unique_ptr<Engine::Lua::Vm> vm_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    // Counts /echo requests only. It is atomic because the server thread increments it while the
    // test thread reads it.
    std::atomic<int> served_{0};
    // Read by the server thread without a lock, so a test fills it before it sends the request.
    std::string png_;
};

TEST_F(LuaHttpTest, GetBuildsTheQueryAndHandlesCountFromOne) {
    // The five calls cover a query already in the address, a table of parameters alone, no table,
    // an empty table, and a value full of reserved characters. The handles are joined in call
    // order to show the numbering.
    const auto handles = Run(R"(
        local h = {}
        h[1] = Nexil.LuaHttp.Get(base .. '/echo?x=1', ok('a'), failed('a'), 8, { y = '2' })
        h[2] = Nexil.LuaHttp.Get(base .. '/echo', ok('b'), failed('b'), 8, { y = '2' })
        h[3] = Nexil.LuaHttp.Get(base .. '/echo', ok('c'), failed('c'))
        h[4] = Nexil.LuaHttp.Get(base .. '/echo', ok('d'), failed('d'), 8, {})
        h[5] = Nexil.LuaHttp.Get(base .. '/echo', ok('e'), failed('e'), 8, { k = 'a b&c=d/\u{e9}' })
        return table.concat(h, ',')
    )");
    EXPECT_EQ(handles.at(0), "1,2,3,4,5");
    for (const char* key : {"a", "b", "c", "d", "e"}) {
        ASSERT_TRUE(FramesUntilResult(key)) << key;
    }
    // An address with a query is extended with '&' and one without gets '?'. Leaving the table out
    // keeps the address as it is, whereas an empty table still adds a bare '?'.
    EXPECT_EQ(Result("a"), "ok /echo?x=1&y=2");
    EXPECT_EQ(Result("b"), "ok /echo?y=2");
    EXPECT_EQ(Result("c"), "ok /echo");
    EXPECT_EQ(Result("d"), "ok /echo?");
    // Reserved characters are escaped, so the server reads the value back whole.
    const std::string e = Result("e");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    ASSERT_EQ(e.rfind("ok /echo?k=", 0), 0u) << e;
    httplib::Params parsed;
    // Decoding with the server library's own parser checks the value without fixing which escape
    // form the client picks.
    httplib::detail::parse_query_text(e.substr(e.find('?') + 1), parsed);
    EXPECT_EQ(parsed.find("k")->second, "a b&c=d/\xC3\xA9");
    EXPECT_EQ(LuaHttp::RegisteredCount(), 0u);
}

TEST_F(LuaHttpTest, PostSendsAFormBodyWithParamBeforeTimeout) {
    // Post takes the parameters fourth and the timeout fifth, the other way round from Get. The
    // call for 'r' passes nil parameters under pcall, so its error is returned as a value and the
    // script goes on.
    const auto out = Run(R"(
        local h1 = Nexil.LuaHttp.Post(base .. '/form', ok('p'), failed('p'), { name = 'Zo\u{eb}', note = 'a&b=c' })
        local h2 = Nexil.LuaHttp.Post(base .. '/form', ok('q'), failed('q'), { one = '1' }, 5)
        local okCall, err = pcall(Nexil.LuaHttp.Post, base .. '/form', ok('r'), failed('r'), nil)
        local h3 = Nexil.LuaHttp.Get(base .. '/echo', ok('s'), failed('s'))
        return h1 .. ',' .. h2 .. ',' .. tostring(okCall) .. ',' .. h3, tostring(err)
    )");
    EXPECT_EQ(out.at(0), "1,2,false,3");  // the refused Post issued no handle
    EXPECT_NE(out.at(1).find("param"), std::string::npos) << out.at(1);
    ASSERT_TRUE(FramesUntilResult("p"));
    ASSERT_TRUE(FramesUntilResult("q"));
    // Lua does not define the order in which table fields are visited, so the two-field body is
    // parsed before it is compared. The body for 'q' has one field and can be compared whole.
    const std::string p = Result("p");
    ASSERT_EQ(p.rfind("ok application/x-www-form-urlencoded|", 0), 0u) << p;
    httplib::Params parsed;
    httplib::detail::parse_query_text(p.substr(p.find('|') + 1), parsed);
    EXPECT_EQ(parsed.find("name")->second, "Zo\xC3\xAB");
    EXPECT_EQ(parsed.find("note")->second, "a&b=c");
    EXPECT_EQ(Result("q"), "ok application/x-www-form-urlencoded|one=1");
}

TEST_F(LuaHttpTest, FailuresReachFailWithTheStatusCode) {
    int refusedPort = 0;
    {
        asio::io_context io;
        // Port 0 lets the system pick a free port, which is then reused as an address that refuses
        // connections.
        asio::ip::tcp::acceptor a(io, {asio::ip::make_address("127.0.0.1"), 0});
        refusedPort = a.local_endpoint().port();
    }  // closed: nothing listens there
    // The pieces are joined without separators. That is valid Lua because each call ends with a
    // parenthesis and the next one starts a new statement with a name.
    Run("Nexil.LuaHttp.Get(base .. '/missing', ok('404'), failed('404'))"
        "Nexil.LuaHttp.Get('http://127.0.0.1:" +
        std::to_string(refusedPort) +
        "/', ok('refused'), failed('refused'))"
        "Nexil.LuaHttp.Get('http://[oops/', ok('malformed'), failed('malformed'))"
        "Nexil.LuaHttp.GetSprite(base .. '/missing', ok('sprite'), failed('sprite'))"
        "Nexil.LuaHttp.GetSprite(base .. '/echo', ok('notimage'), failed('notimage'))");
    for (const char* key : {"404", "refused", "malformed", "sprite", "notimage"}) {
        ASSERT_TRUE(FramesUntilResult(key)) << key;
    }
    // With an HTTP error the status appears twice, once as the code and once in the text "HTTP
    // 404". GetSprite reports it in the same way.
    EXPECT_EQ(Result("404"), "fail 404 HTTP 404");
    EXPECT_EQ(Result("sprite"), "fail 404 HTTP 404");
    // The download itself succeeds, so the code stays 200 although the text cannot be turned into
    // a picture.
    EXPECT_EQ(Result("notimage").rfind("fail 200 ", 0), 0u) << Result("notimage");
    // Without any HTTP response the code is 0. The length check makes sure an error description
    // follows the prefix.
    for (const char* key : {"refused", "malformed"}) {
        const std::string r = Result(key);
        EXPECT_EQ(r.rfind("fail 0 ", 0), 0u) << r;
        EXPECT_GT(r.size(), std::string("fail 0 ").size()) << key << ": no error text";
    }
    EXPECT_EQ(LuaHttp::RegisteredCount(), 0u);
    EXPECT_TRUE(FramesUntilIdle());
}

TEST_F(LuaHttpTest, CancelledAndQuitRequestsCompleteButDeliverNothing) {
    // The first handle is cancelled in the same script that starts it, before any further frame
    // runs, so its callbacks are gone well before the answer arrives.
    Run(R"(
        cancelled = Nexil.LuaHttp.Get(base .. '/echo?tag=a', ok('a'), failed('a'))
        Nexil.LuaHttp.CancelCallback(cancelled)
        Nexil.LuaHttp.Get(base .. '/echo?tag=b', ok('b'), failed('b'))
    )");
    ASSERT_TRUE(FramesUntilResult("b"));
    Run("Nexil.LuaHttp.CancelCallback(2)");  // after delivery: nothing to do
    ASSERT_TRUE(FramesUntilIdle());          // the cancelled request ran to its end too
    // A count of 2 shows that cancelling drops the callbacks but still lets the request reach the
    // server.
    EXPECT_EQ(served_.load(), 2);
    EXPECT_EQ(Result("a"), "nil");

    Run("Nexil.LuaHttp.Get(base .. '/echo?tag=c', ok('c'), failed('c'))");
    // The callbacks are registered as soon as Get returns, before a frame has run.
    EXPECT_EQ(LuaHttp::RegisteredCount(), 1u);
    // Quitting empties the register at once, yet the request goes on: the server count still rises
    // to 3 below while 'c' gets no result.
    Engine::Application::NotifyQuit();
    EXPECT_EQ(LuaHttp::RegisteredCount(), 0u);
    ASSERT_TRUE(FramesUntilIdle());
    EXPECT_EQ(served_.load(), 3);
    EXPECT_EQ(Result("c"), "nil");
    // Handles go on after a quit.
    EXPECT_EQ(
        Run("return tostring(Nexil.LuaHttp.Get(base .. '/echo', ok('d'), failed('d')))").at(0),
        "4");
}

TEST_F(LuaHttpTest, GetSpriteDeliversTheWholePictureWithACentredPivot) {
    // Different width and height make swapped axes show up in the size, the rect and the pivot.
    Engine::Texture2D picture(3, 2);
    // Marks the last column of the last row, so a flipped or shortened picture would lose the
    // colour that the script reads back.
    picture.SetPixel32(2, 1, {10, 20, 30, 255});
    const auto encoded = picture.EncodeToPNG();
    png_.assign(encoded.begin(), encoded.end());
    // Colour channels come back as fractions of one. Multiplying by 255 and adding 0.5 before the
    // floor rounds to the nearest byte, so a blue of 30 / 255 prints as 30.
    Run(R"(
        Nexil.LuaHttp.GetSprite(base .. '/png', function(s)
            local t = s.texture
            local c = t:GetPixel(2, 1)
            results.sprite = string.format('%dx%d rect %g,%g,%g,%g pivot %g,%g ppu %g px %d',
                t.width, t.height, s.rect.x, s.rect.y, s.rect.width, s.rect.height,
                s.pivot.x, s.pivot.y, s.pixelsPerUnit, math.floor(c.b * 255 + 0.5))
        end, failed('sprite'))
    )");
    ASSERT_TRUE(FramesUntilResult("sprite"));
    // The pivot is in pixels: half of 3 by 2 is 1.5 by 1.
    EXPECT_EQ(Result("sprite"), "3x2 rect 0,0,3,2 pivot 1.5,1 ppu 100 px 30");
}

// A test authority and a server certificate for 127.0.0.1 that it signed, as PEM files.
void MakeAuthorityAndServer(const std::string& caPath, const std::string& certPath,
                            const std::string& keyPath) {
    // Each text is cut at its first '=' into an extension name and a value.
    // "basicConstraints=critical,CA:TRUE" thus gives the value "critical,CA:TRUE", with the
    // critical mark left for OpenSSL to parse.
    auto addExtensions = [](X509* cert, X509* issuer, std::initializer_list<const char*> exts) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        for (const char* ext : exts) {
            const std::string text(ext);
            const auto eq = text.find('=');
            X509_EXTENSION* e = X509V3_EXT_conf(nullptr, &ctx, text.substr(0, eq).c_str(),
                                                text.substr(eq + 1).c_str());
            // X509_add_ext stores its own copy at the end of the list, so the local extension has
            // to be freed here.
            X509_add_ext(cert, e, -1);
            X509_EXTENSION_free(e);
        }
    };
    // Returns a certificate that the caller owns and still has to give an issuer, extensions and a
    // signature.
    auto makeCert = [](EVP_PKEY* key, const char* cn, long serial) {
        X509* cert = X509_new();
        // The field counts from zero, so 2 means X.509 version 3, the version that allows
        // extensions.
        X509_set_version(cert, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(cert), serial);
        // Validity starts a minute in the past and lasts an hour from now, so a certificate made a
        // moment ago is already valid.
        X509_gmtime_adj(X509_getm_notBefore(cert), -60);
        X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
        X509_set_pubkey(cert, key);
        X509_NAME_add_entry_by_txt(X509_get_subject_name(cert), "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        return cert;
    };
    EVP_PKEY* caKey = EVP_EC_gen("P-256");
    X509* ca = makeCert(caKey, "Nexil Test Authority", 1);
    // The issuer is the certificate's own subject, which makes the authority a self-signed root.
    X509_set_issuer_name(ca, X509_get_subject_name(ca));
    addExtensions(ca, ca, {"basicConstraints=critical,CA:TRUE", "keyUsage=critical,keyCertSign"});
    // Signing comes last because the signature covers the names and extensions set above.
    X509_sign(ca, caKey, EVP_sha256());

    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = makeCert(key, "127.0.0.1", 2);
    X509_set_issuer_name(cert, X509_get_subject_name(ca));
    // The address is listed as an IP entry because host checks for a numeric address look there.
    // CA:FALSE keeps this certificate from signing others.
    addExtensions(cert, ca,
                  {"subjectAltName=IP:127.0.0.1", "basicConstraints=critical,CA:FALSE",
                   "extendedKeyUsage=serverAuth"});
    // Signed with the authority's key and not its own, which is what links it to the trusted root.
    X509_sign(cert, caKey, EVP_sha256());

    auto write = [](const std::string& path, auto&& writer) {
        FILE* f = std::fopen(path.c_str(), "wb");
        writer(f);
        std::fclose(f);
    };
    write(caPath, [&](FILE* f) { PEM_write_X509(f, ca); });
    write(certPath, [&](FILE* f) { PEM_write_X509(f, cert); });
    // No cipher and no passphrase are given, so the key is stored in plain form and the server can
    // load it without a prompt.
    write(keyPath,
          [&](FILE* f) { PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr); });
    X509_free(cert);
    X509_free(ca);
    EVP_PKEY_free(key);
    EVP_PKEY_free(caKey);
}

TEST_F(LuaHttpTest, HttpsIsVerifiedWhateverTheBypassFlagSays) {
    const std::string ca = TempDir() + "/ca.pem", cert = TempDir() + "/server.pem",
                      key = TempDir() + "/server.key";
    // The files must exist before the SSLServer is constructed, since it loads the certificate and
    // key there.
    MakeAuthorityAndServer(ca, cert, key);
    httplib::SSLServer tls(cert.c_str(), key.c_str());
    ASSERT_TRUE(tls.is_valid());
    tls.Get("/secret", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secret", "text/plain");
    });
    // A short keep-alive limits how long an idle connection can occupy the server when it is
    // stopped at the end.
    tls.set_keep_alive_timeout(1);
    const int port = tls.bind_to_any_port("127.0.0.1");
    // The thread uses `tls` by reference, so the test joins it before `tls` goes out of scope.
    std::thread t([&] { tls.listen_after_bind(); });
    Run("tls = 'https://127.0.0.1:" + std::to_string(port) + "/secret'");

    // Not trusted: refused, even with the flag set.
    EXPECT_EQ(Run("Nexil.LuaHttp.shouldBypassHttpsVerification = true "
                  "Nexil.LuaHttp.Get(tls, ok('untrusted'), failed('untrusted')) "
                  "return tostring(Nexil.LuaHttp.shouldBypassHttpsVerification)")
                  .at(0),
              "true");
    ASSERT_TRUE(FramesUntilResult("untrusted"));
    const std::string untrusted = Result("untrusted");
    // A failed handshake never yields an HTTP status, hence code 0. Looking for "certificate" in
    // the text tells this apart from an ordinary connection failure.
    EXPECT_EQ(untrusted.rfind("fail 0 ", 0), 0u) << untrusted;
    EXPECT_NE(untrusted.find("certificate"), std::string::npos) << untrusted;

    // The authority trusted through the settings: accepted (a new instance reads them).
    LuaHttp::DestroyInstance(true);
    // A frame has to pass for the old instance to go away; the Get below then creates the new one,
    // after the setting is in place.
    runtime_->RunFrame();
    Engine::Settings::Set("net.caBundle", ca);
    Run("Nexil.LuaHttp.Get(tls, ok('trusted'), failed('trusted'))");
    ASSERT_TRUE(FramesUntilResult("trusted"));
    EXPECT_EQ(Result("trusted"), "ok secret");
    tls.stop();
    t.join();
}

TEST_F(LuaHttpTest, SceneSingletonMakesOneInstanceAndRejectsASecond) {
    std::vector<std::string> errors;
    // Collects errors only, so log entries of other types do not affect the count checked below.
    Engine::Log::AddListener([&](const std::string& m, const std::string&, Engine::LogType type) {
        if (type == Engine::LogType::Error) {
            errors.push_back(m);
        }
    });
    LuaHttp& first = LuaHttp::Instance();
    // The first call creates the instance and its scene object; later calls must hand back the
    // same one.
    EXPECT_EQ(&LuaHttp::Instance(), &first);
    EXPECT_EQ(first.sceneObject().name(), "LuaHttp");
    EXPECT_TRUE(first.sceneObject().keptAcrossLoads());
    EXPECT_EQ(Engine::SceneObject::FindObjectsOfType<LuaHttp>().size(), 1u);

    Engine::SceneObject& other = Engine::SceneObject::Create("Extra");
    // The second component is rejected with a logged error that names its object. It stays in the
    // scene, but it neither replaces the first nor makes its object survive scene loads.
    other.AddComponent<LuaHttp>();
    EXPECT_EQ(&LuaHttp::Instance(), &first);
    EXPECT_FALSE(other.keptAcrossLoads());
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "singleton already added!! pls check: Extra");

    LuaHttp::DestroyInstance(true);
    // The destruction takes effect in the frame, after which the class no longer records an
    // instance.
    runtime_->RunFrame();
    EXPECT_FALSE(LuaHttp::HasInstance());
    // The inert one is found in the scene and recorded; it never got its web client, so a
    // request fails with code 0 instead of leaving the script waiting.
    EXPECT_EQ(&LuaHttp::Instance(), other.GetComponent<LuaHttp>());
    Run("Nexil.LuaHttp.Get(base .. '/echo', ok('inert'), failed('inert'))");
    ASSERT_TRUE(FramesUntilResult("inert"));
    EXPECT_EQ(Result("inert").rfind("fail 0 LuaHttp: no web client", 0), 0u) << Result("inert");
}

}  // namespace
}  // namespace Nexil::Testing
