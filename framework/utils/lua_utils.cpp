// Script surface of framework/utils. haveIllegalWords returns its two output values after the
// boolean; the Init callback receives the result code as an integer.

#include "framework/utils/lua_utils.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "engine/lua/Lua.h"
#include "framework/utils/IllegalWordsFilter.h"

namespace Nexil::Utils {

// Safe to call more than once: the static flag outlives each call, and std::call_once runs the
// registration body a single time. If that body throws, the flag stays unset, so the next call
// tries the registration again.
void RegisterLuaWordsFilter() {
    static std::once_flag once;
    std::call_once(once, [] {
        namespace Lua = Engine::Lua;
        using F = IllegalWordsFilter;
        // The enum is registered ahead of the class whose getInitResult hands an InitResult to
        // scripts.
        Lua::Enum<InitResult>("Nexil.Utils.InitResult")
            .Value("Success", InitResult::Success)
            .Value("LoadWordsFileFailed", InitResult::LoadWordsFileFailed)
            .Value("ParseWordsFileFailed", InitResult::ParseWordsFileFailed)
            .Value("AlreadyInited", InitResult::AlreadyInited)
            .Value("NotInited", InitResult::NotInited)
            .Value("OnInitializing", InitResult::OnInitializing);
        Lua::Class<F>("Nexil.Utils.IllegalWordsFilter")
            .StaticMethod("Init",
                          [](std::optional<std::string> wordsFileName,
                             Lua::Callable<void(std::int32_t)> callback) {
                              // Stays empty when the script gives no usable callback, so Init
                              // receives an empty function rather than a wrapper around nothing.
                              // The wrapper moves the Lua callable into itself, which keeps it
                              // alive after this binding returns.
                              F::InitCallback cb;
                              if (callback)
                                  cb = [f = std::move(callback)](InitResult r) {
                                      f(static_cast<std::int32_t>(r));
                                  };
                              // A nil file name becomes the empty string, the same argument that
                              // the overload without parameters passes, so Init('') and Init(nil)
                              // ask for the same thing.
                              F::Init(wordsFileName.value_or(""), std::move(cb));
                          },
                          {"wordsFileName", "callback"})
            // The binding matches arity exactly: the shorter calls are overloads.
            .StaticMethod("Init",
                          [](std::optional<std::string> wordsFileName) {
                              // Leaves out the callback argument and relies on its default in
                              // Init.
                              F::Init(wordsFileName.value_or(""));
                          },
                          {"wordsFileName"})
            .StaticMethod("Init", [] { F::Init(""); })
            .StaticMethod("Shutdown", &F::Shutdown)
            .StaticMethod("getInitResult", &F::getInitResult)
            .StaticMethod("getIllegalWordCount", &F::getIllegalWordCount)
            .StaticMethod("filterIllegalWords", &F::filterIllegalWords, {"text"})
            .StaticMethod("haveIllegalWords", &F::haveIllegalWords,
                          {"text", "startIndex", "wordLen"});
    });
}

}  // namespace Nexil::Utils
