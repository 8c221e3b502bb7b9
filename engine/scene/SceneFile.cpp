/*
 * Turns scene JSON into detached SceneObjects and writes object trees back in the same format.
 * Reading goes through Reader::Run in passes: objects and components are created and their ids
 * declared, then parents are linked, depth is checked, and field values are read last.
 * LoadFromText hands the finished objects to World only after that, so a file that fails to read
 * adds nothing there. Writing numbers the objects and components first, then streams the JSON
 * through Emitter, in value forms that ReadValue accepts. Problems found in a file surface as
 * SceneFileError with their place in it.
 */
#include "engine/scene/SceneFile.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <charconv>
#include <cmath>
#include <unordered_map>
#include <unordered_set>

#include "engine/core/Files.h"
#include "engine/scene/Layers.h"
#include "engine/scene/RectNode.h"
#include "engine/scene/SceneObject.h"
#include "engine/scene/World.h"

namespace Engine {

namespace {

using Json = rapidjson::Value;

// The name used in "expected X, got Y" messages. RapidJSON has separate types for true and false;
// both are reported as "bool".
const char* JsonKind(const Json& v) {
    switch (v.GetType()) {
        case rapidjson::kNullType:
            return "null";
        case rapidjson::kFalseType:
        case rapidjson::kTrueType:
            return "bool";
        case rapidjson::kObjectType:
            return "object";
        case rapidjson::kArrayType:
            return "array";
        case rapidjson::kStringType:
            return "string";
        case rapidjson::kNumberType:
            return "number";
    }
    return "?";
}

// Where in the file a problem is; every error message starts with it.
constexpr int kMaxDepth = 256;

// Reader updates these parts as it moves through the file, and empty ones are left out of the
// message. A full one reads "a.json: object 'Door' (id 3), component 'Hinge' (id 4), field
// 'speed': expected ...". The source string is borrowed and must outlive this struct.
struct Where {
    const std::string* source = nullptr;
    std::string object;
    std::string component;
    std::string field;

    [[noreturn]] void Fail(const std::string& what) const {
        std::string at = *source;
        if (!object.empty())
            at += ": " + object;
        if (!component.empty())
            at += ", " + component;
        if (!field.empty())
            at += ", field '" + field + "'";
        throw SceneFileError(at + ": " + what);
    }
};

// Runs before the id has been checked, so an id that is not an integer is left out here and
// reported later by ReadId.
std::string Label(const char* kind, const std::string& name, const Json* id) {
    std::string s = fmt::format("{} '{}'", kind, name);
    if (id && id->IsInt64())
        s += fmt::format(" (id {})", id->GetInt64());
    return s;
}

}  // namespace

// Serves one Run call: records_ and ids_ fill up during it and are not reset, and the records
// point into a document that is local to Run.
class SceneFile::Reader {
  public:
    explicit Reader(const std::string& source) { where_.source = &source; }

    std::vector<std::shared_ptr<SceneObject>> Run(std::string_view json);

  private:
    // Ties the JSON of one object to what was built from it, so that the later passes need not
    // search again. The JSON pointers are valid only while the document in Run lives; the
    // component pointers do not own, the object does.
    struct Record {
        const Json* json;
        std::shared_ptr<SceneObject> object;
        std::string label;
        std::vector<std::pair<const Json*, Component*>> components;
    };

    // Objects and components share one id space, so a component with id 5 clashes with an object
    // with id 5.
    void Declare(std::int64_t id, std::shared_ptr<Object> object) {
        if (!ids_.emplace(id, std::move(object)).second)
            where_.Fail(fmt::format("id {} is used twice", id));
    }
    // An id is optional. A record without one still loads, but no parent or reference can name it.
    std::optional<std::int64_t> ReadId(const Json& record) {
        auto it = record.FindMember("id");
        if (it == record.MemberEnd())
            return std::nullopt;
        if (!it->value.IsInt64())
            where_.Fail(fmt::format("id must be an integer, got {}", JsonKind(it->value)));
        return it->value.GetInt64();
    }
    void ReadObject(Record& r);
    void ReadParent(Record& r);
    void ReadFields(Component& c, const Json& fields);
    FieldValue ReadValue(const Json& v, const FieldType& type);
    float Number(const Json& v, const FieldType& type);

    Where where_;
    std::vector<Record> records_;
    // Filled while ReadObject runs over the records; ReadParent and ReadValue look ids up
    // afterwards, when the table is complete.
    std::unordered_map<std::int64_t, std::shared_ptr<Object>> ids_;
};

namespace {

// Throws without a place in the file, since a value does not know its own; ReadFields catches the
// error and adds the place through where_.
[[noreturn]] void Expected(const FieldType& type, const Json& got) {
    throw FieldTypeError(fmt::format("expected {}, got {}", type.Describe(), JsonKind(got)));
}

}  // namespace

// Accepts integers as well as fractions, so [1, 2] is fine for a Vector2.
float SceneFile::Reader::Number(const Json& v, const FieldType& type) {
    if (!v.IsNumber())
        Expected(type, v);
    return static_cast<float>(v.GetDouble());
}

// Picks the accepted JSON form by the field's type, not by what the JSON looks like, and calls
// itself for list items and record members. Errors gain a prefix at each such level on the way
// out: a bad second item of a member "points" reads "points: item 1: expected ...".
FieldValue SceneFile::Reader::ReadValue(const Json& v, const FieldType& type) {
    // The item count is checked before anything is stored, so out needs room for max floats and no
    // more. Slots past the given items keep their earlier value. Callers pass the address of the
    // first member, which relies on the members lying next to each other as floats.
    auto floats = [&](std::size_t min, std::size_t max, float* out) {
        if (!v.IsArray() || v.Size() < min || v.Size() > max)
            throw FieldTypeError(fmt::format(
                "expected {} as an array of {} numbers, got {}", type.Describe(),
                min == max ? std::to_string(min) : fmt::format("{} or {}", min, max),
                v.IsArray() ? fmt::format("{} items", v.Size()) : std::string(JsonKind(v))));
        for (rapidjson::SizeType i = 0; i < v.Size(); ++i)
            out[i] = Number(v[i], type);
    };
    switch (type.kind) {
        case FieldKind::Bool:
            if (!v.IsBool())
                Expected(type, v);
            return v.GetBool();
        case FieldKind::Int:
        case FieldKind::Int64:
            // Both integer kinds travel as 64-bit values. A number written with a fraction, such
            // as 1.0, is parsed as a double and is rejected here.
            if (!v.IsInt64())
                Expected(type, v);
            return v.GetInt64();
        case FieldKind::Float:
        case FieldKind::Double:
            if (!v.IsNumber())
                Expected(type, v);
            return v.GetDouble();
        case FieldKind::String:
            if (!v.IsString())
                Expected(type, v);
            return std::string(v.GetString(), v.GetStringLength());
        case FieldKind::Vector2: {
            Vector2 out;
            floats(2, 2, &out.x);
            return out;
        }
        case FieldKind::Vector3: {
            Vector3 out;
            floats(3, 3, &out.x);
            return out;
        }
        case FieldKind::Vector4: {
            Vector4 out;
            floats(4, 4, &out.x);
            return out;
        }
        case FieldKind::Quaternion: {
            float q[4];
            floats(4, 4, q);
            // The file stores x, y, z, w, while the constructor takes w first. The identity [0, 0,
            // 0, 1] becomes Quaternion(1, 0, 0, 0).
            return Quaternion(q[3], q[0], q[1], q[2]);
        }
        case FieldKind::Color: {
            // Alpha starts at 1 and is overwritten only by a fourth item, so [1, 0, 0] gives an
            // opaque red.
            float c[4] = {0, 0, 0, 1};
            floats(3, 4, c);
            return Color{c[0], c[1], c[2], c[3]};
        }
        case FieldKind::Rect: {
            float r[4];
            floats(4, 4, r);
            return Rect{r[0], r[1], r[2], r[3]};
        }
        case FieldKind::Enum: {
            // A number is taken as it is, without a look at the known names. Emitter writes a
            // number when a value has no name, so such values must be readable here.
            if (v.IsInt64())
                return v.GetInt64();
            if (!v.IsString())
                Expected(type, v);
            const std::string name = v.GetString();
            // FindEnum may return null; the name then ends in the same "unknown enum value" error
            // as a misspelt one.
            if (const auto* values = ComponentRegistry::FindEnum(*type.enumType))
                for (auto& [n, value] : *values)
                    if (n == name)
                        return value;
            throw FieldTypeError(fmt::format("unknown enum value \"{}\"", name));
        }
        case FieldKind::Asset: {
            // Three forms are accepted: null for an empty reference, a plain string for the
            // address alone, and an object with "address", "guid" or both. Emitter writes the
            // object form.
            if (v.IsNull())
                return AssetRef{};
            if (v.IsString())
                return AssetRef{v.GetString(), {}};
            if (!v.IsObject())
                Expected(type, v);
            AssetRef ref;
            for (auto& m : v.GetObject()) {
                const std::string key = m.name.GetString();
                if (!m.value.IsString())
                    throw FieldTypeError(fmt::format("asset \"{}\" must be a string", key));
                if (key == "address")
                    ref.address = m.value.GetString();
                else if (key == "guid")
                    ref.guid = m.value.GetString();
                else
                    throw FieldTypeError(fmt::format("unknown asset key \"{}\"", key));
            }
            return ref;
        }
        case FieldKind::ObjectRef:
        case FieldKind::ComponentRef: {
            if (v.IsNull())
                return ObjectRefValue{};
            if (!v.IsInt64())
                throw FieldTypeError(fmt::format("expected {} (an id or null), got {}",
                                                 type.Describe(), JsonKind(v)));
            // The lookup needs the ids of the whole file, which is why Run reads values after
            // every record has been created. A reference may thus point forward, or at its own
            // object.
            const std::int64_t id = v.GetInt64();
            auto it = ids_.find(id);
            if (it == ids_.end())
                throw FieldTypeError(
                    fmt::format("dangling reference: no object or component "
                                "with id {} in this file",
                                id));
            std::shared_ptr<Object> target = it->second;
            auto* asObject = dynamic_cast<SceneObject*>(target.get());
            if (type.kind == FieldKind::ObjectRef) {
                if (!asObject)
                    throw FieldTypeError(
                        fmt::format("id {} is a component, expected an object", id));
            } else if (asObject) {
                // An object id is allowed where a component is wanted; the matching component is
                // then looked up on that object. Node references depend on this, because nodes get
                // no id of their own and Emitter writes the id of their object instead.
                Component* found = type.findOn(*asObject);
                if (!found)
                    throw FieldTypeError(fmt::format("object '{}' (id {}) has no {}",
                                                     asObject->name(), id, type.targetName()));
                target = found->shared_from_this();
            } else if (!type.accepts(*target)) {
                // The cast holds because ids_ receives nothing but SceneObjects and Components,
                // and the object case has been handled above.
                throw FieldTypeError(fmt::format("id {} is a {}, expected {}", id,
                                                 static_cast<Component&>(*target).type().name(),
                                                 type.targetName()));
            }
            ObjectRefValue ref;
            ref.object = target;
            return ref;
        }
        case FieldKind::List: {
            if (!v.IsArray())
                Expected(type, v);
            FieldValue::List list;
            list.reserve(v.Size());
            for (rapidjson::SizeType i = 0; i < v.Size(); ++i) {
                try {
                    list.push_back(ReadValue(v[i], *type.element));
                } catch (const FieldTypeError& e) {
                    // The index counts from 0, as in the JSON array.
                    throw FieldTypeError(fmt::format("item {}: {}", i, e.what()));
                }
            }
            return list;
        }
        case FieldKind::Record: {
            if (!v.IsObject())
                Expected(type, v);
            const auto& members = *type.members;
            // Values are placed by the declared order of the members, whatever the order in the
            // JSON. A member that the JSON omits leaves a default FieldValue in its slot, and one
            // given twice keeps the later value.
            FieldValue::List values(members.size());
            for (auto& m : v.GetObject()) {
                const std::string key = m.name.GetString();
                std::size_t i = 0;
                while (i < members.size() && members[i].name != key)
                    ++i;
                if (i == members.size())
                    throw FieldTypeError(
                        fmt::format("unknown member \"{}\" of {}", key, type.Describe()));
                try {
                    values[i] = ReadValue(m.value, *members[i].type);
                } catch (const FieldTypeError& e) {
                    throw FieldTypeError(fmt::format("{}: {}", key, e.what()));
                }
            }
            return values;
        }
    }
    // Reached only when type.kind matches none of the cases, since each of them returns or throws.
    // Expected does not return, so the function needs no value here.
    Expected(type, v);
}

// Applies the fields in file order through their setters, so a setter may see later fields still
// unset. Fields that are absent keep what the component already has. The caller sets the object
// and component parts of where_ beforehand; the field part is handled here.
void SceneFile::Reader::ReadFields(Component& c, const Json& fields) {
    if (!fields.IsObject())
        where_.Fail(fmt::format("fields must be an object, got {}", JsonKind(fields)));
    for (auto& m : fields.GetObject()) {
        where_.field = m.name.GetString();
        const FieldInfo* field = c.type().FindField(where_.field);
        if (!field)
            where_.Fail(fmt::format("unknown field of {}", c.type().name()));
        try {
            field->set(c, ReadValue(m.value, *field->type));
        } catch (const FieldTypeError& e) {
            where_.Fail(e.what());
        }
    }
    // Cleared so that later errors about this component or object do not name the last field.
    where_.field.clear();
}

// First pass for one record: creates the object with its components and declares their ids. Parent
// and field values are left alone, because they may refer to records that do not exist yet.
void SceneFile::Reader::ReadObject(Record& r) {
    static const std::unordered_set<std::string> kKeys = {
        "id", "name", "active", "layer", "tag", "parent", "node", "rectNode", "components"};
    const Json& j = *r.json;
    if (!j.IsObject())
        where_.Fail(fmt::format("an object record must be a JSON object, got {}", JsonKind(j)));
    std::string name = "SceneObject";
    if (auto it = j.FindMember("name"); it != j.MemberEnd()) {
        if (!it->value.IsString())
            where_.Fail("name must be a string");
        name = it->value.GetString();
    }
    auto idIt = j.FindMember("id");
    // The label is built before the remaining checks so that their errors already name the object.
    r.label = Label("object", name, idIt != j.MemberEnd() ? &idIt->value : nullptr);
    where_.object = r.label;
    for (auto& m : j.GetObject())
        if (!kKeys.count(m.name.GetString()))
            where_.Fail(fmt::format("unknown key \"{}\"", m.name.GetString()));
    // The two keys choose different node types, so a record can have only one of them.
    if (j.HasMember("node") && j.HasMember("rectNode"))
        where_.Fail("has both node and rectNode");

    // The node type is fixed when the object is created, so the mere presence of the key decides
    // it here; its contents are read in the last pass. With neither key the object gets a plain
    // Node.
    const bool rect = j.HasMember("rectNode");
    r.object = SceneObject::CreateDetached(
        name, rect ? ComponentRegistry::TypeOf<RectNode>() : ComponentRegistry::TypeOf<Node>());
    SceneObject& o = *r.object;
    if (auto id = ReadId(j))
        Declare(*id, r.object);
    if (auto it = j.FindMember("active"); it != j.MemberEnd()) {
        if (!it->value.IsBool())
            where_.Fail("active must be a bool");
        o.activeSelf_ = it->value.GetBool();
    }
    if (auto it = j.FindMember("layer"); it != j.MemberEnd()) {
        if (it->value.IsString()) {
            // A negative result means that no layer has this name.
            const int layer = Layers::NameToLayer(it->value.GetString());
            if (layer < 0)
                where_.Fail(fmt::format("unknown layer \"{}\"", it->value.GetString()));
            o.layer_ = layer;
        } else if (it->value.IsInt() && it->value.GetInt() >= 0 && it->value.GetInt() < 32) {
            o.layer_ = it->value.GetInt();
        } else {
            where_.Fail("layer must be a layer name or a number 0..31");
        }
    }
    if (auto it = j.FindMember("tag"); it != j.MemberEnd()) {
        if (!it->value.IsString())
            where_.Fail("tag must be a string");
        o.tag_ = it->value.GetString();
    }
    if (auto it = j.FindMember("components"); it != j.MemberEnd()) {
        if (!it->value.IsArray())
            where_.Fail("components must be an array");
        for (auto& cj : it->value.GetArray()) {
            if (!cj.IsObject())
                where_.Fail("a component record must be a JSON object");
            // The type name is needed first, because the component's label in all further messages
            // is made from it.
            auto typeIt = cj.FindMember("type");
            if (typeIt == cj.MemberEnd() || !typeIt->value.IsString())
                where_.Fail("a component needs a \"type\" name");
            const std::string typeName = typeIt->value.GetString();
            auto cid = cj.FindMember("id");
            where_.component =
                Label("component", typeName, cid != cj.MemberEnd() ? &cid->value : nullptr);
            for (auto& m : cj.GetObject()) {
                const std::string key = m.name.GetString();
                if (key != "type" && key != "id" && key != "enabled" && key != "fields")
                    where_.Fail(fmt::format("unknown key \"{}\"", key));
            }
            const ComponentType* type = ComponentRegistry::Find(typeName);
            if (!type)
                where_.Fail(fmt::format("unknown component type \"{}\"", typeName));
            if (!type->CanCreate())
                where_.Fail(fmt::format("component type \"{}\" cannot be created", typeName));
            Component& c = o.AddComponentOfType(*type);
            // Declared only after the component was added: shared_from_this needs an object that a
            // shared_ptr already owns.
            if (auto id = ReadId(cj))
                Declare(*id, c.shared_from_this());
            if (auto e = cj.FindMember("enabled"); e != cj.MemberEnd()) {
                if (!e->value.IsBool())
                    where_.Fail("enabled must be a bool");
                c.enabled_ = e->value.GetBool();
            }
            // Keeps the JSON next to the component, so that Run can fill in the fields once every
            // id is known.
            r.components.emplace_back(&cj, &c);
        }
        where_.component.clear();
    }
}

// Second pass for one record. A missing or null parent makes the object a root. Since every record
// exists by now, a child may stand before its parent in the file.
void SceneFile::Reader::ReadParent(Record& r) {
    const Json& j = *r.json;
    auto it = j.FindMember("parent");
    if (it == j.MemberEnd() || it->value.IsNull())
        return;
    where_.object = r.label;
    if (!it->value.IsInt64())
        where_.Fail("parent must be an object id");
    auto found = ids_.find(it->value.GetInt64());
    // The cast gives null when the id belongs to a component, so that case and an unknown id share
    // one error.
    auto* parent = found == ids_.end() ? nullptr : dynamic_cast<SceneObject*>(found->second.get());
    if (!parent)
        where_.Fail(fmt::format("parent {} is not an object of this file", it->value.GetInt64()));
    // Checks against the links made so far, so the record that would close the loop is the one
    // reported. If object 1 already has parent 2, then giving object 2 the parent 1 fails, because
    // 1 is by now a child of 2.
    if (parent->node().IsChildOf(r.object->node()))
        where_.Fail(fmt::format("parent {} would make a cycle", it->value.GetInt64()));
    r.object->node().SetParent(&parent->node(), false);
}

// The document must stay alive through all passes, because the records hold pointers into it. The
// returned objects are in file order, children included, and belong to no scene yet.
std::vector<std::shared_ptr<SceneObject>> SceneFile::Reader::Run(std::string_view json) {
    rapidjson::Document doc;
    // Iterative: deeply nested input must not exhaust the stack.
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (doc.HasParseError())
        where_.Fail(fmt::format("invalid JSON at offset {}: {}", doc.GetErrorOffset(),
                                rapidjson::GetParseError_En(doc.GetParseError())));
    if (!doc.IsObject())
        where_.Fail("the top level must be a JSON object");
    // "format" and "version" are checked when present but may be missing; "objects" is required
    // below. An unknown key is an error, so a typo does not pass unnoticed.
    for (auto& m : doc.GetObject()) {
        const std::string key = m.name.GetString();
        if (key == "format") {
            if (!m.value.IsString() || std::string_view(m.value.GetString()) != "nexil-scene")
                where_.Fail("format must be \"nexil-scene\"");
        } else if (key == "version") {
            if (!m.value.IsInt() || m.value.GetInt() != 1)
                where_.Fail("unsupported version");
        } else if (key != "objects") {
            where_.Fail(fmt::format("unknown key \"{}\"", key));
        }
    }
    auto objects = doc.FindMember("objects");
    if (objects == doc.MemberEnd() || !objects->value.IsArray())
        where_.Fail("\"objects\" must be an array");

    for (auto& oj : objects->value.GetArray()) {
        records_.push_back({&oj, nullptr, {}, {}});
        // The reference into records_ is good for this call only, as the next push_back may move
        // the records. ReadObject adds none itself.
        ReadObject(records_.back());
    }
    for (auto& r : records_)
        ReadParent(r);
    // The scene walks hierarchies recursively; a file may not nest deeper than this.
    for (auto& r : records_) {
        // Counts the object itself, so a root has depth 1. A chain of 256 objects passes and the
        // 257th fails. The walk stops there, which bounds the work for each object.
        int depth = 0;
        for (const Node* n = &r.object->node(); n; n = n->parent())
            if (++depth > kMaxDepth) {
                where_.object = r.label;
                where_.Fail(fmt::format("nested deeper than {} levels", kMaxDepth));
            }
    }
    // Values last: references may point anywhere in the file and layout needs the parents.
    for (auto& r : records_) {
        where_.object = r.label;
        const Json& j = *r.json;
        // At most one of the keys is present, as ReadObject rejects both together. The key takes
        // the component's place in error messages, and the node is filled before the other
        // components of its object.
        for (const char* key : {"node", "rectNode"})
            if (auto it = j.FindMember(key); it != j.MemberEnd()) {
                where_.component = key;
                ReadFields(r.object->node(), it->value);
            }
        for (auto& [cj, c] : r.components) {
            auto cid = cj->FindMember("id");
            where_.component = Label("component", c->type().name(),
                                     cid != cj->MemberEnd() ? &cid->value : nullptr);
            if (auto f = cj->FindMember("fields"); f != cj->MemberEnd())
                ReadFields(*c, f->value);
        }
        where_.component.clear();
    }
    std::vector<std::shared_ptr<SceneObject>> out;
    // Moves the objects out, which leaves the records empty; nothing may use them after this loop.
    for (auto& r : records_)
        out.push_back(std::move(r.object));
    return out;
}

// --- writing

namespace {
using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;
}

// The writing side of ReadValue: each kind goes out in a form that ReadValue takes back. The ids
// map must be filled before values are written, or references come out as null.
class SceneFile::Emitter {
  public:
    explicit Emitter(Writer& w) : w_(w) {}

    // JSON has no text for NaN or infinity, so these throw instead of producing a file that could
    // not be read.
    void Number(double d, bool single) {
        if (!std::isfinite(d))
            throw SceneFileError(fmt::format("cannot write {} to a scene file", d));
        if (!single) {
            w_.Double(d);
            return;
        }
        // The shortest text that reads back as the same float ("0.1", not 0.10000000149).
        char buf[32];
        // The shortest text of a finite float is well under 32 characters, so the conversion
        // cannot run out of room. to_chars adds no terminating zero; the length comes from
        // res.ptr.
        auto res = std::to_chars(buf, buf + sizeof buf, static_cast<float>(d));
        w_.RawValue(buf, static_cast<rapidjson::SizeType>(res.ptr - buf), rapidjson::kNumberType);
    }
    void Floats(const float* f, int n) {
        w_.StartArray();
        for (int i = 0; i < n; ++i)
            Number(f[i], true);
        w_.EndArray();
    }
    // As is dereferenced unchecked, so v must hold the type that belongs to type.kind:
    // std::int64_t for both integer kinds and enums, double for both floating kinds, and
    // FieldValue::List for lists and records.
    void Value(const FieldValue& v, const FieldType& type) {
        switch (type.kind) {
            case FieldKind::Bool:
                w_.Bool(*v.As<bool>());
                return;
            case FieldKind::Int:
            case FieldKind::Int64:
                w_.Int64(*v.As<std::int64_t>());
                return;
            case FieldKind::Float:
                Number(*v.As<double>(), true);
                return;
            case FieldKind::Double:
                Number(*v.As<double>(), false);
                return;
            case FieldKind::String:
                w_.String(*v.As<std::string>());
                return;
            case FieldKind::Vector2:
                Floats(&v.As<Vector2>()->x, 2);
                return;
            case FieldKind::Vector3:
                Floats(&v.As<Vector3>()->x, 3);
                return;
            case FieldKind::Vector4:
                Floats(&v.As<Vector4>()->x, 4);
                return;
            case FieldKind::Quaternion: {
                const Quaternion q = *v.As<Quaternion>();
                // Reordered by name to x, y, z, w, the order ReadValue expects, so the memory
                // layout of Quaternion does not matter.
                const float f[4] = {q.x, q.y, q.z, q.w};
                Floats(f, 4);
                return;
            }
            case FieldKind::Color:
                Floats(&v.As<Color>()->r, 4);
                return;
            case FieldKind::Rect:
                Floats(&v.As<Rect>()->x, 4);
                return;
            case FieldKind::Enum: {
                const std::int64_t value = *v.As<std::int64_t>();
                // If several names share a value, the first one listed is written; it reads back
                // as the same number. A value without a name goes out as the number itself.
                if (const auto* values = ComponentRegistry::FindEnum(*type.enumType))
                    for (auto& [n, x] : *values)
                        if (x == value) {
                            w_.String(n);
                            return;
                        }
                w_.Int64(value);
                return;
            }
            case FieldKind::Asset: {
                const AssetRef& a = *v.As<AssetRef>();
                w_.StartObject();
                w_.Key("address");
                w_.String(a.address);
                w_.Key("guid");
                w_.String(a.guid);
                w_.EndObject();
                return;
            }
            case FieldKind::ObjectRef:
            case FieldKind::ComponentRef: {
                // The lock keeps the target alive while its id is looked up. An expired reference
                // gives a null key and is written as null.
                auto target = v.As<ObjectRefValue>()->object.lock();
                const Object* key = target.get();
                // Nodes are not numbered, so a reference to one is written with its object's id;
                // on loading, findOn leads back from the object to the node.
                if (auto* node = dynamic_cast<const Node*>(key))
                    key = &node->sceneObject();
                auto it = key ? ids.find(key) : ids.end();
                // The end test comes first, so an expired target is never dereferenced. A target
                // outside the written trees has no id either and becomes null.
                if (it == ids.end() || target->IsDestroyed())
                    w_.Null();
                else
                    w_.Int64(it->second);
                return;
            }
            case FieldKind::List:
                w_.StartArray();
                for (auto& item : *v.As<FieldValue::List>())
                    Value(item, *type.element);
                w_.EndArray();
                return;
            case FieldKind::Record: {
                const auto& values = *v.As<FieldValue::List>();
                w_.StartObject();
                // Pairs values with members by position and stops at the shorter of the two, so
                // missing trailing values are simply not written.
                for (std::size_t i = 0; i < type.members->size() && i < values.size(); ++i) {
                    w_.Key((*type.members)[i].name);
                    Value(values[i], *(*type.members)[i].type);
                }
                w_.EndObject();
                return;
            }
        }
    }
    void Fields(const Component& c) {
        w_.StartObject();
        // Fields not marked as saved are skipped, so after loading they hold whatever the new
        // component starts with.
        for (const FieldInfo& f : c.type().fields()) {
            if (!f.saved)
                continue;
            w_.Key(f.name);
            Value(f.get(c), *f.type);
        }
        w_.EndObject();
    }

    // Write fills this with every object and component it is about to emit; Value only looks
    // things up in it.
    std::unordered_map<const Object*, std::int64_t> ids;

  private:
    Writer& w_;
};

// The caller owns the returned objects, which World does not know yet. The reader borrows
// sourceName, which is fine as both are needed only during this call.
std::vector<std::shared_ptr<SceneObject>> SceneFile::Parse(std::string_view json,
                                                           const std::string& sourceName) {
    Reader reader(sourceName);
    return reader.Run(json);
}

// Turns whatever standard exception the read throws into SceneFileError, so callers of Load have
// one type to catch for I/O and content problems.
std::string SceneFile::ReadFile(const std::string& path) {
    try {
        return Files::ReadAll(path);
    } catch (const std::exception& e) {
        throw SceneFileError(fmt::format("{}: cannot read the file: {}", path, e.what()));
    }
}

std::vector<SceneObject*> SceneFile::LoadFromText(std::string_view json,
                                                  const std::string& sourceName) {
    auto objects = Parse(json, sourceName);
    std::vector<SceneObject*> roots;
    // The roots are collected before the move below empties the vector. Moving it does not move
    // the objects themselves, so the raw pointers stay good; they do not own anything.
    for (auto& o : objects)
        if (!o->node().parent())
            roots.push_back(o.get());
    World::Adopt(std::move(objects));
    return roots;
}

std::vector<SceneObject*> SceneFile::Load(const std::string& path) {
    return LoadFromText(ReadFile(path), path);
}

// Works in three steps: list the objects, number them with their components, then emit. Numbering
// comes first because a field may refer to an object that is written later.
std::string SceneFile::Write(const std::vector<const SceneObject*>& roots) {
    std::vector<const SceneObject*> order;
    struct Walk {
        // Lists a parent before its children. An object that is destroyed or on its way there is
        // left out with its whole subtree, so no written child loses its parent in the file.
        static void Run(const SceneObject& o, std::vector<const SceneObject*>& out) {
            if (o.IsDestroyed() || o.destroying_)
                return;
            out.push_back(&o);
            for (const Node* child : o.node().children())
                Run(child->sceneObject(), out);
        }
    };
    for (const SceneObject* r : roots)
        if (r)
            Walk::Run(*r, order);

    rapidjson::StringBuffer buffer;
    Writer w(buffer);
    w.SetIndent(' ', 2);
    // Keeps a vector such as [0, 1, 0] on one line instead of one number per line.
    w.SetFormatOptions(rapidjson::kFormatSingleLineArray);
    Emitter emit(w);
    // Ids are given afresh for each file, starting at 1. An object with two components besides its
    // node takes 1, 2 and 3, and the next object gets 4.
    std::int64_t next = 1;
    for (const SceneObject* o : order) {
        emit.ids[o] = next++;
        for (auto& c : o->components_)
            if (!c->type().IsNode() && !c->destroying_)
                emit.ids[c.get()] = next++;
    }

    w.StartObject();
    w.Key("format");
    w.String("nexil-scene");
    w.Key("version");
    w.Int(1);
    w.Key("objects");
    w.StartArray();
    for (const SceneObject* o : order) {
        w.StartObject();
        w.Key("id");
        w.Int64(emit.ids[o]);
        w.Key("name");
        w.String(o->name());
        w.Key("active");
        w.Bool(o->activeSelf());
        w.Key("layer");
        // A layer without a name is written as its number; ReadObject accepts both forms.
        if (std::string layer = Layers::LayerToName(o->layer()); !layer.empty())
            w.String(layer);
        else
            w.Int(o->layer());
        w.Key("tag");
        w.String(o->tag());
        if (const Node* parent = o->node().parent())
            if (auto it = emit.ids.find(&parent->sceneObject()); it != emit.ids.end()) {
                w.Key("parent");
                w.Int64(it->second);
            }
        // The key also records the node's type, as ReadObject creates a RectNode exactly when
        // "rectNode" is present.
        w.Key(o->rectNode() ? "rectNode" : "node");
        emit.Fields(o->node());
        w.Key("components");
        w.StartArray();
        for (auto& c : o->components_) {
            // Must match the filter of the numbering loop above. A component that was not numbered
            // there would get id 0 from the map's operator[] below.
            if (c->type().IsNode() || c->destroying_)
                continue;
            // ReadObject finds component types by name in the registry, so an unregistered class
            // could not be loaded again. Failing here reports it while the data still exists.
            if (!c->type().registered())
                throw SceneFileError(
                    fmt::format("cannot write '{}': its component class {} is "
                                "not registered",
                                o->name(), c->type().name()));
            w.StartObject();
            w.Key("type");
            w.String(c->type().name());
            w.Key("id");
            w.Int64(emit.ids[c.get()]);
            w.Key("enabled");
            w.Bool(c->enabled());
            w.Key("fields");
            emit.Fields(*c);
            w.EndObject();
        }
        w.EndArray();
        w.EndObject();
    }
    w.EndArray();
    w.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The whole text is built before the file is touched, so an error from Write leaves an existing
// file as it was.
void SceneFile::Save(const std::string& path, const std::vector<const SceneObject*>& roots) {
    Files::WriteAtomic(path, Write(roots));
}

}  // namespace Engine
