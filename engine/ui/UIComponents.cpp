/*
 * Tells the component registry how Text, Image and Button are built up, tying each serialised name
 * to a member or to a getter and setter pair. Values with a rule behind them go through their
 * setter, while plain ones are bound straight to the member. The enums used by Image and Button
 * are registered just ahead of the component that has them as fields.
 */
#include "engine/ui/UIComponents.h"

#include "engine/scene/ComponentRegistry.h"
#include "engine/scene/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Image.h"
#include "engine/ui/Text.h"

namespace Engine {

void RegisterUIComponents() {
    // Both setters parse the text again, so the links come out the same whether text or richText
    // is applied first.
    ComponentRegistry::Register<Text>("Engine.Text")
        .Property("text", &Text::text, &Text::SetText)
        .Property("richText", &Text::richText, &Text::SetRichText)
        .Field("color", &Text::color)
        .Field("fontSize", &Text::fontSize);

    ComponentRegistry::RegisterEnum<ImageType>({{"Simple", ImageType::Simple},
                                                {"Sliced", ImageType::Sliced},
                                                {"Tiled", ImageType::Tiled},
                                                {"Filled", ImageType::Filled}});
    ComponentRegistry::RegisterEnum<FillMethod>({{"Horizontal", FillMethod::Horizontal},
                                                 {"Vertical", FillMethod::Vertical},
                                                 {"Radial90", FillMethod::Radial90},
                                                 {"Radial180", FillMethod::Radial180},
                                                 {"Radial360", FillMethod::Radial360}});
    // fillAmount is private and goes through its setter, so a value of 1.5 ends up as 1.
    ComponentRegistry::Register<Image>("Engine.Image")
        .Field("color", &Image::color)
        .Field("type", &Image::type)
        .Field("fillMethod", &Image::fillMethod)
        .Property("fillAmount", &Image::fillAmount, &Image::SetFillAmount)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("preserveAspect", &Image::preserveAspect);

    ComponentRegistry::RegisterEnum<Transition>({{"None", Transition::None},
                                                 {"ColorTint", Transition::ColorTint},
                                                 {"SpriteSwap", Transition::SpriteSwap},
                                                 {"Animation", Transition::Animation}});
    // Here "onClick" names the persistentCalls list, not the UIEvent member called onClick, whose
    // listeners exist only at run time.
    ComponentRegistry::Register<Button>("Engine.Button")
        .Field("interactable", &Button::interactable)
        .Field("transition", &Button::transition)
        .Field("onClick", &Button::persistentCalls);
}

}  // namespace Engine
