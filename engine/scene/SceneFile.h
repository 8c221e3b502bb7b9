#pragma once
// Scene and template files: JSON, read and written through the registered field descriptors.
//
//   {
//     "format": "nexil-scene", "version": 1,          (both optional)
//     "objects": [                                     (file order = sibling order)
//       {
//         "id": 1,              integer, unique among the file's objects and components;
//                               needed only when something refers to it
//         "name": "Player",     default "SceneObject"
//         "active": true,       default true
//         "layer": "UI",        a layer name or number 0..31, default 0
//         "tag": "Player",      default "Untagged"
//         "parent": 7,          id of the parent object; absent for a root
//         "node": { "localPosition": [0,0,0], "localRotation": [x,y,z,w],
//                   "localEulerAngles": [0,90,0] (read only), "localScale": [1,1,1] },
//         or "rectNode": { node fields, "anchorMin": [0,0], "anchorMax": [1,1],
//                   "pivot": [0.5,0.5], "sizeDelta": [0,0], "anchoredPosition": [0,0] },
//         "components": [
//           { "type": "Spinner", "id": 2, "enabled": true,
//             "fields": { "speed": 90, "target": 1 } }
//         ]
//       }
//     ]
//   }
//
// Field values: bool; numbers for int, int64, float, double; strings; [x, y(, z(, w))] for
// vectors and quaternions; [r, g, b(, a)] for colours; [x, y, width, height] for rects; a
// number or a registered name for enums; {"address": "...", "guid": "..."} (or just the address
// as a string) for asset references; the id of an object or component of the same file, or
// null, for references (an object id where a component is expected means that object's
// component of the type); arrays for lists; objects for records (members left out keep their
// defaults). Unknown keys are errors.
//
// Hierarchies nest at most 256 levels deep. A template file has the same format with exactly
// one root object.

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class SceneObject;

// Names the file, and where known the object, component and field, in its message.
class SceneFileError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class SceneFile {
  public:
    // Adds the file's objects to the world (Awake/OnEnable run afterwards) and returns the roots.
    // On any error nothing of the file is left behind.
    static std::vector<SceneObject*> Load(const std::string& path);
    static std::vector<SceneObject*> LoadFromText(std::string_view json,
                                                  const std::string& sourceName);

    // The hierarchies below the given roots; references outside them are written as null.
    static std::string Write(const std::vector<const SceneObject*>& roots);
    static void Save(const std::string& path, const std::vector<const SceneObject*>& roots);

    // The file's objects built outside the world, in file order.
    static std::vector<std::shared_ptr<SceneObject>> Parse(std::string_view json,
                                                           const std::string& sourceName);
    static std::string ReadFile(const std::string& path);

  private:
    class Reader;
    class Emitter;
};

}  // namespace Engine
