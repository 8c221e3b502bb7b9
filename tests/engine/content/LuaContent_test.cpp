// The content system as scripts see it: real bundles (one group on the loopback content host),
// real Lua, handles and their results through Engine.AsyncOperationHandle.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/content/BundleSizeData.h"
#include "engine/content/ContentSystem.h"
#include "engine/content/lua_content.h"
#include "engine/core/Files.h"
#include "engine/core/Log.h"
#include "engine/lua/Lua.h"
#include "tests/engine/content/ContentKit.h"

namespace Nexil::Testing {
namespace {

using namespace Engine::Content;

// The few content calls the scripts below make.
struct ContentCalls {};

// SetUp calls this for each test, but the static initialiser runs the registration once per
// process. Scripts choose between the two LoadAssetAsync overloads by the number of arguments.
void RegisterContentCalls() {
    static const bool once = [] {
        Engine::Lua::Class<ContentCalls>("Test.Content")
            .StaticMethod("LoadAssetAsync",
                          [](const std::string& key) {
                              return ContentSystem::LoadAssetAsync(key, ResourceType::Any());
                          })
            .StaticMethod("LoadAssetAsync",
                          [](const std::string& key, const std::string& type) {
                              // The parsed type is dereferenced unchecked, so a script must pass a
                              // type name that Parse knows, such as "texture" or "sprite[]".
                              return ContentSystem::LoadAssetAsync(key, *ResourceType::Parse(type));
                          })
            .StaticMethod(
                "GetDownloadSizeAsync",
                [](const std::string& key) { return ContentSystem::GetDownloadSizeAsync(key); })
            .StaticMethod("LoadResourceLocationsAsync", [](const std::string& key) {
                return ContentSystem::LoadResourceLocationsAsync(key);
            });
        return true;
    }();
    (void)once;
}

// Adds a Lua machine to the packed content. A script starts operations and writes what it sees
// into the global table state; Run drives frames until the script marks itself done, and Eval then
// brings the values back to C++ for checking.
class LuaContentTest : public ContentTest {
  protected:
    void SetUp() override {
        ContentTest::SetUp();
        AddSource("Assets/Texts/a.txt", "alpha");
        AddSource("Assets/Texts/b.txt", "beta");
        AddSource("Assets/UI/icons.png", PngBytes(8, 4, {10, 20, 30, 255}));
        // 4096 bytes that do not compress, so the remote bundle is larger than that, as the
        // download size test requires.
        AddSource("Assets/Remote/note.txt", NoiseBytes(4096, 3));
        Pack(R"({"version": 1, "groups": [
                   {"name": "texts", "sync": false},
                   {"name": "ui", "sync": false},
                   {"name": "remote_stuff", "local": false, "sync": false}],
                 "entries": [
                   {"path": "Assets/Texts/a.txt", "group": "texts", "address": "a"},
                   {"path": "Assets/Texts/b.txt", "group": "texts", "address": "b"},
                   {"path": "Assets/UI/icons.png", "group": "ui", "address": "icons", "sprites": [
                      {"name": "left", "rect": [0, 0, 4, 4], "pixelsPerUnit": 4},
                      {"name": "right", "rect": [4, 0, 4, 4], "pivot": [0, 0]}]},
                   {"path": "Assets/Remote/note.txt", "group": "remote_stuff", "address": "remote/note"}]})");
        Install();
        Initialize();
        // Both registrations come before the machine is built, so the handle classes and
        // Test.Content are in place when it starts.
        RegisterLuaContent();
        RegisterContentCalls();
        vm_ = std::make_unique<Engine::Lua::Vm>();
    }
    // Scripts can still hold handles and assets, so state is cleared and the machine destroyed
    // before the base class resets the content system.
    void TearDown() override {
        vm_->DoString("state = nil");
        vm_.reset();
        ContentTest::TearDown();
    }

    // Runs the script, then frames until it sets state.done (bounded in time).
    void Run(const std::string& script) {
        // Each run gets a fresh state table, so a done flag left by an earlier run cannot end this
        // one early.
        vm_->DoString("state = {}\n" + script, "script");
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Done is asked before the first update, so a script that finishes within DoString needs
        // no frame.
        while (!Done() && std::chrono::steady_clock::now() < end) {
            ContentSystem::Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(Done()) << "the script did not finish in time";
    }
    // The comparison is made in Lua, so a done field that is not set yet arrives as false and not
    // as nil.
    bool Done() { return vm_->DoString("return state.done == true")[0].AsBool(); }
    // Runs the code without driving any frames and returns its values in order, so r[0] is the
    // first one after return.
    std::vector<Engine::Lua::Value> Eval(const std::string& code) {
        return vm_->DoString(code, "eval");
    }

    std::unique_ptr<Engine::Lua::Vm> vm_;
};

// Reads a text through the Completed callback first, then through WaitForCompletion, with handles
// made in Lua and in C++.
TEST_F(LuaContentTest, ATextLoadedByAddressIsReadInTheCompletedCallback) {
    Run(R"(
        local h = Test.Content.LoadAssetAsync("a")
        state.doneAtOnce = h.IsDone
        h:Completed(function(done)
            local asset = done.Result
            state.text, state.name, state.status = asset.text, asset.name, done.Status
            state.same, state.percent, state.error = done == h, done.PercentComplete,
                                                     done.OperationException
            -- Registered on a finished operation: runs within the call.
            done:Completed(function() state.late = true end)
            state.lateAtOnce = state.late
            done:Release()
            state.done = true
        end)
    )");
    // Comparisons with nil are made in the script, so C++ receives plain booleans.
    const auto r = Eval(R"(return state.doneAtOnce, state.text, state.name, state.status,
                                  state.same, state.percent, state.error == nil, state.lateAtOnce)");
    ASSERT_EQ(r.size(), 8u);
    EXPECT_FALSE(r[0].AsBool());  // the bundle loads asynchronously
    EXPECT_EQ(r[1].AsString(), "alpha");
    EXPECT_EQ(r[2].AsString(), "a");
    EXPECT_EQ(r[3].AsInteger(), static_cast<int>(OperationStatus::Succeeded));
    // The callback's handle compares equal to the one the script kept, since both stand for the
    // same operation.
    EXPECT_TRUE(r[4].AsBool());
    EXPECT_EQ(r[5].AsNumber(), 1.0);
    EXPECT_TRUE(r[6].AsBool());
    // The script copied state.late on the line after registering the callback, so true means that
    // the callback had already run.
    EXPECT_TRUE(r[7].AsBool());

    // WaitForCompletion hands the result over as well; a typed handle made in C++ is the
    // same class with the same result.
    auto typed = ContentSystem::LoadAssetAsync<Engine::TextAsset>("a");
    // Hands the typed C++ handle to the script, which uses the same methods and fields on it as on
    // its own.
    vm_->SetGlobal("typed", typed);
    // WaitForCompletion finishes the load by itself, so Eval is enough although it runs no frames.
    const auto w = Eval(R"(
        local h = Test.Content.LoadAssetAsync("b")
        local text = h:WaitForCompletion().text
        h:Release()
        return text, typed:WaitForCompletion().text, typed.Result.text,
               Engine.AsyncOperationStatus.Succeeded
    )");
    ASSERT_EQ(w.size(), 4u);
    EXPECT_EQ(w[0].AsString(), "beta");
    EXPECT_EQ(w[1].AsString(), "alpha");
    EXPECT_EQ(w[2].AsString(), "alpha");
    // The status arrives in Lua as a plain integer, which scripts can compare with h.Status.
    EXPECT_EQ(w[3].AsInteger(), 1);
    // The script released its own handle to b but not this one, so the reference taken in C++ is
    // given back here.
    typed.Release();
}

// Loads one address as two types, then makes, encodes and decodes a texture entirely in Lua.
TEST_F(LuaContentTest, TexturesAndSpritesArriveAsTheirClasses) {
    // The sprites are requested inside the texture's callback, so done is set in the inner
    // callback and Run waits for both. Lua lists start at 1, so list[2] is the second sprite,
    // right.
    Run(R"(
        Test.Content.LoadAssetAsync("icons", "texture"):Completed(function(t)
            local tex = t.Result
            local c = tex:GetPixel(7, 3)
            state.width, state.height, state.red = tex.width, tex.height, math.floor(c.r * 255 + 0.5)
            t:Release()
            Test.Content.LoadAssetAsync("icons", "sprite[]"):Completed(function(s)
                local list = s.Result
                local right = list[2]
                state.count, state.rightName = #list, right.name
                state.rect = right.rect.x .. "," .. right.rect.width
                state.ppu, state.pivot = list[1].pixelsPerUnit, list[1].pivot.x
                state.sameTexture = rawequal(list[1].texture, list[2].texture)
                state.textureWidth = right.texture.width
                s:Release()
                state.done = true
            end)
        end)
    )");
    const auto r = Eval(R"(return state.width, state.height, state.red, state.count,
        state.rightName, state.rect, state.ppu, state.pivot, state.textureWidth)");
    ASSERT_EQ(r.size(), 9u);
    EXPECT_EQ(r[0].AsInteger(), 8);
    EXPECT_EQ(r[1].AsInteger(), 4);
    // Lua sees colours as fractions. The red of 10 arrives as 10 / 255, about 0.039, and the
    // script scales it back and rounds it to 10.
    EXPECT_EQ(r[2].AsInteger(), 10);
    EXPECT_EQ(r[3].AsInteger(), 2);
    EXPECT_EQ(r[4].AsString(), "right");
    // Lua writes a float with its decimal part, so this text also shows that the rect's fields are
    // floats and not integers.
    EXPECT_EQ(r[5].AsString(), "4.0,4.0");
    EXPECT_EQ(r[6].AsNumber(), 4.0);
    EXPECT_EQ(r[7].AsNumber(), 2.0);  // the default pivot, in pixels of the 4-wide rect
    EXPECT_EQ(r[8].AsInteger(), 8);

    // Scripts make and round-trip textures of their own.
    const auto png = Eval(R"(
        local t = Engine.Texture2D(3, 2)
        t:SetPixel(2, 1, Engine.Color(1, 0, 0, 1))
        local copy = Engine.Texture2D(1, 1)
        local ok = copy:LoadImage(t:EncodeToPNG())
        return ok, copy.width, copy.height, copy:GetPixel(2, 1).r, copy:GetPixel(0, 0).a,
               Engine.Texture2D(1, 1):LoadImage("not an image")
    )");
    ASSERT_EQ(png.size(), 6u);
    EXPECT_TRUE(png[0].AsBool());
    EXPECT_EQ(png[1].AsInteger(), 3);
    EXPECT_EQ(png[2].AsInteger(), 2);
    EXPECT_EQ(png[3].AsNumber(), 1.0);
    // Pixel (0, 0) was not set, so its zero alpha shows that transparency survives the PNG round
    // trip.
    EXPECT_EQ(png[4].AsNumber(), 0.0);
    // Bytes that are not a picture make LoadImage return false and do not raise an error in the
    // script.
    EXPECT_FALSE(png[5].AsBool());
}

// Compares a failure inside the call with one that needs frames; both must reach the script
// through the same callback and fields.
TEST_F(LuaContentTest, AFailedLoadReportsItsStatusAndException) {
    // An unknown key fails within the call; a remote bundle the host lost fails later.
    LocationList found;
    ASSERT_TRUE(ContentSystem::Locate("remote/note", ResourceType::Any(), found));
    // The catalog gives the bundle's URL, and its last part is the file's name in the folder the
    // server serves.
    const std::string lost =
        RemoteFile(Engine::Files::FileName(found.front()->Dependencies().front()->InternalId()));
    // Checked before the removal, so a wrongly built path cannot pass for a lost bundle.
    ASSERT_TRUE(Engine::Files::Exists(lost)) << lost;
    Engine::Files::Remove(lost);
    struct Case {
        std::string key;
        std::string errorStart;
    } cases[] = {
        {"missing", "InvalidKeyException: no location for key 'missing'"},
        {"remote/note", "Dependency Exception: download of http://127.0.0.1:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        // The key is passed as a global, so one script text serves both cases.
        vm_->SetGlobal("key", c.key);
        Run(R"(
            Test.Content.LoadAssetAsync(key):Completed(function(h)
                state.status, state.isDone = h.Status, h.IsDone
                state.error, state.result = h.OperationException, h.Result
                h:Release()
                state.done = true
            end)
        )");
        const auto r = Eval("return state.status, state.isDone, state.error, state.result == nil");
        ASSERT_EQ(r.size(), 4u);
        // The failure reaches the callback as a status with the error beside it. The result is
        // nil, so scripts should look at the status before using it.
        EXPECT_EQ(r[0].AsInteger(), static_cast<int>(OperationStatus::Failed));
        EXPECT_TRUE(r[1].AsBool());
        // The exception crosses into Lua as a string, so a script can print or search it directly.
        ASSERT_EQ(r[2].Type(), LUA_TSTRING);
        EXPECT_TRUE(r[2].AsString().starts_with(c.errorStart)) << r[2].AsString();
        EXPECT_TRUE(r[3].AsBool());
    }
}

// Follows one remote asset from its download size to its location, its bundle's data and a lookup
// made through the locator.
TEST_F(LuaContentTest, DownloadSizesAreIntegersAndLocationsCarryTheirBundleData) {
    LocationList found;
    ASSERT_TRUE(ContentSystem::Locate("remote/note", ResourceType::Any(), found));
    // Read from the catalog in C++, this is the value that both the download size and the bundle
    // data must show in Lua.
    const std::int64_t size = found.front()->Dependencies().front()->Data()->BundleSize();
    ASSERT_GT(size, 4096);
    vm_->SetGlobal("locator", ContentSystem::ResourceLocators().front());
    // The size of the local text is awaited inside a callback, so WaitForCompletion must also work
    // while another operation is being reported. math.type tells integers from floats, which a
    // comparison of values would not.
    Run(R"(
        Test.Content.GetDownloadSizeAsync("remote/note"):Completed(function(h)
            state.size, state.sizeType = h.Result, math.type(h.Result)
            state.localSize = Test.Content.GetDownloadSizeAsync("a"):WaitForCompletion()
            h:Release()
            Test.Content.LoadResourceLocationsAsync("remote/note"):Completed(function(l)
                local location = l.Result[1]
                local bundle = location.Dependencies[1]
                state.key, state.type, state.deps = location.PrimaryKey, location.ResourceType,
                                                     #location.Dependencies
                state.bundleSize, state.noData = bundle.Data.BundleSize, location.Data == nil
                state.bundleId = bundle.InternalId
                state.found, state.located = locator:Locate("remote/note")
                state.missing, state.none = locator:Locate("nope")
                l:Release()
                state.done = true
            end)
        end)
    )");
    const auto r = Eval(R"(return state.size, state.sizeType, state.localSize, state.key,
        state.type, state.deps, state.bundleSize, state.noData, state.bundleId, state.found,
        rawequal(state.located[1], nil), state.located[1].PrimaryKey, state.missing, #state.none,
        locator.LocatorId)");
    ASSERT_EQ(r.size(), 15u);
    // Nothing has been downloaded in this test, so the whole bundle still counts.
    EXPECT_EQ(r[0].AsInteger(), size);
    EXPECT_EQ(r[1].AsString(), "integer");
    EXPECT_EQ(r[2].AsInteger(), 0);  // built into the app
    EXPECT_EQ(r[3].AsString(), "remote/note");
    EXPECT_EQ(r[4].AsString(), "text");
    // The text depends on its bundle alone. The size data sits on the bundle's location, while the
    // text's own location has none.
    EXPECT_EQ(r[5].AsInteger(), 1);
    EXPECT_EQ(r[6].AsInteger(), size);
    EXPECT_TRUE(r[7].AsBool());
    EXPECT_TRUE(r[8].AsString().starts_with("http://127.0.0.1:")) << r[8].AsString();
    // Locate returns a flag and a list. For an unknown key it gives false and an empty list, not
    // nil, so a script can take the length without a check.
    EXPECT_TRUE(r[9].AsBool());
    EXPECT_FALSE(r[10].AsBool());
    EXPECT_EQ(r[11].AsString(), "remote/note");
    EXPECT_FALSE(r[12].AsBool());
    EXPECT_EQ(r[13].AsInteger(), 0);
    EXPECT_EQ(r[14].AsString(), ContentSystem::ResourceLocators().front()->LocatorId());
}

// Validity belongs to the operation and not to the variable that holds the handle, so one release
// is seen by each holder in Lua and in C++.
TEST_F(LuaContentTest, ReleaseInvalidatesEveryCopyAndReleasedHandlesRaise) {
    auto h = ContentSystem::LoadAssetAsync("a", ResourceType::Any());
    Pump(h);
    // One reference, so the single Release in the script is enough to end the operation.
    ASSERT_EQ(h.ReferenceCount(), 1);
    vm_->SetGlobal("h", h);
    // IsValid can be asked of a released handle, but reading Status or releasing it again raises
    // an error. pcall turns each error into a flag and a message for the checks.
    const auto r = Eval(R"(
        local copy = h
        local before = copy:IsValid()
        h:Release()
        local statusOk, statusError = pcall(function() return copy.Status end)
        local releaseOk, releaseError = pcall(function() copy:Release() end)
        return before, h:IsValid(), copy:IsValid(), statusOk, statusError, releaseOk, releaseError
    )");
    ASSERT_EQ(r.size(), 7u);
    EXPECT_TRUE(r[0].AsBool());
    EXPECT_FALSE(r[1].AsBool());
    EXPECT_FALSE(r[2].AsBool());
    EXPECT_FALSE(h.IsValid());  // the C++ handle is the same operation
    EXPECT_FALSE(r[3].AsBool());
    EXPECT_NE(r[4].AsString().find("not valid"), std::string::npos) << r[4].AsString();
    EXPECT_FALSE(r[5].AsBool());
    EXPECT_NE(r[6].AsString().find("not valid"), std::string::npos) << r[6].AsString();
}

// Covers an error raised while an operation completes and one raised by a callback added
// afterwards. Each must reach the log without stopping the script or the other callback.
TEST_F(LuaContentTest, AnErrorInACompletedCallbackIsLoggedAndTheOthersStillRun) {
    std::vector<std::string> errors;
    // The listener keeps exceptions alone and joins message and trace, so one string can be
    // searched for both. It writes to a local of this test and must be removed before that goes
    // away.
    const auto id = Engine::Log::AddListener(
        [&errors](const std::string& m, const std::string& trace, Engine::LogType t) {
            if (t == Engine::LogType::Exception)
                errors.push_back(m + "\n" + trace);
        });
    // The first callback fails before the second one runs, so done is set only if the error did
    // not stop the remaining callbacks. The second then causes an error of its own and still has
    // to reach its last line.
    Run(R"(
        local h = Test.Content.LoadAssetAsync("a")
        h:Completed(function() error("deferred boom") end)
        h:Completed(function(done)
            -- On a finished operation the failing callback runs within the call, and still
            -- does not raise here.
            done:Completed(function() error("immediate boom") end)
            done:Release()
            state.done = true
        end)
    )");
    // An ASSERT that fails inside Run returns from Run alone, so this line is reached even when
    // the script times out.
    Engine::Log::RemoveListener(id);
    // Exactly two: one from each failing callback, in the order in which they ran.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("deferred boom"), std::string::npos) << errors[0];
    // The trace comes from Lua, so the log shows where in the script the callback failed.
    EXPECT_NE(errors[0].find("stack traceback"), std::string::npos) << errors[0];
    EXPECT_NE(errors[1].find("immediate boom"), std::string::npos) << errors[1];
}

}  // namespace
}  // namespace Nexil::Testing
