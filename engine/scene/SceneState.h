#pragma once
// The scene layer's one entry in the engine's state reset: world, component registry, layers
// and scene manager are reset together, newest state first.

namespace Engine {

class SceneState {
  public:
    // Called whenever class-wide scene state is first touched; registers the reset once.
    static void Touch();
};

}  // namespace Engine
