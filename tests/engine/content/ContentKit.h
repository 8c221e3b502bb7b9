#pragma once
// Real content for tests: a source tree packed by nexil-pack's library, installed as the app's
// built-in content, and a real HTTP server (the devserver's) on 127.0.0.1 serving the remote
// part. Header-only so that every content-related test program can use it.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "engine/content/CatalogSignature.h"
#include "engine/content/ContentSystem.h"
#include "engine/core/Application.h"
#include "engine/core/Files.h"
#include "engine/core/Settings.h"
#include "engine/render/Texture2D.h"
#include "tests/support/EngineFixture.h"
#include "tools/devserver/ContentServer.h"
#include "tools/pack/ContentPacker.h"

namespace Nexil::Testing {

inline std::string PngBytes(int width, int height, Engine::Color32 fill) {
    Engine::Texture2D t(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            t.SetPixel32(x, y, fill);
    const auto png = t.EncodeToPNG();
    return std::string(png.begin(), png.end());
}

// Bytes that deflate does not shrink, so bundle sizes stay close to their content.
inline std::string NoiseBytes(std::size_t size, unsigned seed) {
    std::string out(size, '\0');
    unsigned x = seed * 2654435761u + 1;
    for (char& c : out) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return out;
}

class ContentTest : public EngineFixture {
  protected:
    void SetUp() override {
        EngineFixture::SetUp();
        src_ = TempDir() + "/src";
        out_ = TempDir() + "/out";
        keyPath_ = TempDir() + "/signing.pem";
        const std::string pem = Engine::Content::CatalogSignature::GeneratePrivateKeyPem();
        Engine::Files::WriteAll(keyPath_, pem);
        publicKey_ = Engine::Content::CatalogSignature::PublicKeyOf(pem);
        settingsPath_ = TempDir() + "/pack-settings.json";
        Engine::Files::WriteAll(settingsPath_,
                                R"({"scripts": {"scramble": {)" + ScrambleJson() + "}}}");
        Engine::Files::CreateDirectories(out_ + "/remote");
        server_ = std::make_unique<DevServer::ContentServer>(out_ + "/remote");
        server_->Start();
    }
    void TearDown() override {
        // Close the client's kept-alive connections first, so the server stops at once.
        Engine::Content::ContentSystem::Reset();
        server_->Stop();
        EngineFixture::TearDown();
    }

    static std::string ScrambleJson() {
        return R"("keyText": "nexil-test-key-01", "keySuffix": "0123456789abcdefghijk", "cap": 3, "addend": 424242)";
    }
    void AddSource(const std::string& path, const std::string& bytes) {
        Engine::Files::WriteAll(src_ + "/" + path, bytes);
    }
    Pack::PackResult Pack(const std::string& packJson, const std::string& out = "") {
        const std::string packFile = TempDir() + "/pack.json";
        Engine::Files::WriteAll(packFile, packJson);
        Pack::PackOptions o;
        o.sourceDir = src_;
        o.packFile = packFile;
        o.outDir = out.empty() ? out_ : out;
        o.signingKeyPath = keyPath_;
        o.settingsPath = settingsPath_;
        return Pack::BuildContent(o);
    }
    // Copies out/app into the app folder and writes the app's settings; `extraContent` is
    // added to the "content" object (JSON members, with a leading comma).
    void Install(const std::string& extraContent = "", const std::string& out = "") {
        namespace fs = std::filesystem;
        fs::copy((out.empty() ? out_ : out) + "/app", Engine::Application::appPath(),
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
        WriteSettings(extraContent);
    }
    void WriteSettings(const std::string& extraContent = "") {
        Engine::Files::WriteAll(Engine::Application::appPath() + "/settings.json",
                                R"({"content": {"remoteLoadPath": ")" + RemoteLoadPath() +
                                    R"(", "publicKey": ")" + publicKey_ +
                                    R"(", "progressLine": false)" + extraContent +
                                    R"(}, "scripts": {"scramble": {)" + ScrambleJson() + "}}}");
        Engine::Settings::Reset();
    }
    std::string RemoteLoadPath() const { return server_->BaseUrl() + "/Android"; }
    std::string RemoteFile(const std::string& name) const {
        return out_ + "/remote/Android/" + name;
    }

    // Runs the content system's update until the operation is done (bounded in time).
    static void Pump(const Engine::Content::OperationHandle& h, double seconds = 20.0) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (h.IsValid() && !h.IsDone() && std::chrono::steady_clock::now() < end) {
            Engine::Content::ContentSystem::Update();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(h.IsValid() && h.IsDone()) << "the operation did not finish in time";
        Engine::Content::ContentSystem::Update();
    }
    static void Initialize() {
        auto init = Engine::Content::ContentSystem::Initialize();
        ASSERT_EQ(init.Status(), Engine::Content::OperationStatus::Succeeded) << init.ErrorText();
        init.Release();
    }

    std::string src_, out_, keyPath_, publicKey_, settingsPath_;
    std::unique_ptr<DevServer::ContentServer> server_;
};

}  // namespace Nexil::Testing
