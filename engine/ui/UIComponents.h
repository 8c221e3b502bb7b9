#pragma once
// Registers the UI components (Engine.Text, Engine.Image, Engine.Button) and their enums with
// the component registry, so scene files can name them.

namespace Engine {

void RegisterUIComponents();

}  // namespace Engine
