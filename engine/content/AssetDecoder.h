#pragma once
// Turns bundle entries into assets of the requested type:
//   text, bytes  Engine::TextAsset (name: the file name without its extension)
//   texture      Engine::Texture2D from PNG or JPEG bytes
//   sprite       a sprite over the whole texture (pivot 0.5, 0.5; 100 pixels per unit); the
//                sub-asset entries "P#name" define more: {"rect": [x, y, w, h],
//                "pivot": [x, y], "pixelsPerUnit": 100}, all over the texture of P
//   template     Engine::Template of the scene file format (main thread only)
// A single request takes the first asset of the kind at the path; an array or a list takes all
// of them, in the bundle's order: the entry itself, then its sub-assets (for sprites with
// sub-assets: the sub-asset sprites only).

#include <any>
#include <string>

#include "engine/content/ContentBundle.h"
#include "engine/content/ResourceType.h"

namespace Engine::Content {

class AssetDecoder {
  public:
    // Throws ContentError (or SceneFileError for templates) when the entry is missing or does
    // not decode as `type`. `type` must not be Any or Bundle.
    static std::any Load(const ContentBundle& bundle, const std::string& path,
                         const ResourceType& type);
    // Whether Load may run off the main thread for this type.
    static bool ThreadSafe(const ResourceType& type) { return type.kind != AssetKind::Template; }
};

}  // namespace Engine::Content
