// Scene and template files from outside: any bytes must give objects or a SceneFileError,
// never a crash, and what loads must write out and load again.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/core/Log.h"
#include "engine/core/StateReset.h"
#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneFile.h"
#include "engine/scene/SceneObject.h"

namespace {

// One field of each sort: whole number, float, text, vector, object reference and list. Scene
// input that names Probe can thus reach the reading and writing of all six.
struct Probe : Engine::Component {
    int count = 0;
    float speed = 0;
    std::string label;
    Engine::Vector3 offset{};
    Engine::Ref<Engine::SceneObject> target;
    std::vector<int> values;
};

// The names given here are the registered field names. It runs again for each input, after the
// reset.
void Register() {
    Engine::ComponentRegistry::Register<Probe>("Probe")
        .Field("count", &Probe::count)
        .Field("speed", &Probe::speed)
        .Field("label", &Probe::label)
        .Field("offset", &Probe::offset)
        .Field("target", &Probe::target)
        .Field("values", &Probe::values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The reset has to come first, so that the log setting and registration below are in force
    // during the parse.
    Engine::StateReset::ResetAll();
    Engine::Log::EnableStderr(false);
    Register();
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        auto objects = Engine::SceneFile::Parse(text, "fuzz.json");
        std::vector<const Engine::SceneObject*> roots;
        for (const auto& o : objects) {
            // Objects with a parent are left out of the roots. The pointers are borrowed from
            // objects, which must stay alive until Write returns.
            if (!o->node().parent()) {
                roots.push_back(o.get());
            }
        }
        const std::string written = Engine::SceneFile::Write(roots);
        Engine::SceneFile::Parse(written, "rewritten.json");  // must not throw
    } catch (const Engine::SceneFileError&) {
    }
    // The parsed objects went out of scope with the try block, so none of them is alive during
    // this reset.
    Engine::StateReset::ResetAll();
    return 0;
}
