/*
 * Reads the JSON pack file into plain structs and refuses anything malformed with a PackError that
 * names the source and the place. Load reads the text and hands it to Parse, which uses Reader for
 * field checks and lets absent optional fields keep their defaults. Groups are read before
 * entries, because each entry's group is looked up among those already stored. Later packing steps
 * rely on what is settled here, such as known groups, unique group names and relative paths
 * without a trailing slash.
 */
#include "tools/pack/PackFile.h"

#include <fmt/format.h>
#include <rapidjson/document.h>
#include <rapidjson/error/en.h>

#include <set>

#include "engine/content/Catalog.h"
#include "engine/core/Files.h"
#include "tools/pack/PackError.h"

namespace Nexil::Pack {

namespace {

using rapidjson::Value;

// Typed access to JSON fields. Every accessor takes a "where" text such as "entries[2]", which
// Fail joins with the source name, so a message points at the faulty element.
class Reader {
  public:
    explicit Reader(std::string source) : source_(std::move(source)) {}

    // Marked noreturn because callers carry on after it as if the check had passed; it must always
    // throw.
    [[noreturn]] void Fail(const std::string& where, const std::string& what) const {
        throw PackError(fmt::format("pack file {}: {}: {}", source_, where, what));
    }
    // Has to run before the other accessors on a value, since RapidJSON's FindMember requires an
    // object. Refusing unknown fields turns a typo such as "adress" into an error instead of a
    // silently used default.
    void Only(const Value& v, std::initializer_list<const char*> names,
              const std::string& where) const {
        if (!v.IsObject())
            Fail(where, "must be an object");
        for (auto it = v.MemberBegin(); it != v.MemberEnd(); ++it) {
            bool known = false;
            for (const char* n : names)
                known = known || it->name == n;
            if (!known)
                Fail(where, fmt::format("unknown field \"{}\"", it->name.GetString()));
        }
    }
    // Only a missing field yields the default; a present field of another type, null included, is
    // an error. "required" demands presence, not content, so an empty string still passes and
    // callers check for it themselves.
    std::string Str(const Value& v, const char* name, const std::string& where,
                    const std::string& def, bool required = false) const {
        const auto it = v.FindMember(name);
        if (it == v.MemberEnd()) {
            if (required)
                Fail(where, fmt::format("\"{}\" is missing", name));
            return def;
        }
        if (!it->value.IsString())
            Fail(where, fmt::format("\"{}\" must be a string", name));
        return it->value.GetString();
    }
    // Numbers are not converted: 0 or 1 in place of false or true is refused.
    bool Bool(const Value& v, const char* name, const std::string& where, bool def) const {
        const auto it = v.FindMember(name);
        if (it == v.MemberEnd())
            return def;
        if (!it->value.IsBool())
            Fail(where, fmt::format("\"{}\" must be true or false", name));
        return it->value.GetBool();
    }
    // A missing field and an empty array both give an empty list, but an empty string inside the
    // array is an error.
    std::vector<std::string> Strings(const Value& v, const char* name,
                                     const std::string& where) const {
        std::vector<std::string> out;
        const auto it = v.FindMember(name);
        if (it == v.MemberEnd())
            return out;
        if (!it->value.IsArray())
            Fail(where, fmt::format("\"{}\" must be an array of strings", name));
        for (const auto& s : it->value.GetArray()) {
            if (!s.IsString() || s.GetStringLength() == 0)
                Fail(where, fmt::format("\"{}\" must be an array of non-empty strings", name));
            out.emplace_back(s.GetString());
        }
        return out;
    }
    // Leaves out untouched if the field is missing, so the caller's initial values act as
    // defaults: a sprite without "pivot" keeps 0.5, 0.5. The length must match exactly, so n must
    // not exceed the size of the caller's array.
    void Numbers(const Value& v, const char* name, const std::string& where, float* out,
                 unsigned n) const {
        const auto it = v.FindMember(name);
        if (it == v.MemberEnd())
            return;
        if (!it->value.IsArray() || it->value.Size() != n)
            Fail(where, fmt::format("\"{}\" must be an array of {} numbers", name, n));
        for (unsigned i = 0; i < n; ++i) {
            if (!it->value[i].IsNumber())
                Fail(where, fmt::format("\"{}\" must be an array of {} numbers", name, n));
            out[i] = static_cast<float>(it->value[i].GetDouble());
        }
    }

  private:
    std::string source_;
};

}  // namespace

PackFile PackFile::Load(const std::string& path) {
    const auto text = Engine::Files::TryReadAll(path);
    if (!text)
        throw PackError(fmt::format("pack file {} cannot be read", path));
    // The path also serves as the source name in error messages.
    return Parse(*text, path);
}

// The pointer refers into groups, so it is valid only until that vector changes. Null means there
// is no such group.
const PackGroup* PackFile::FindGroup(const std::string& name) const {
    for (const PackGroup& g : groups)
        if (g.name == name)
            return &g;
    return nullptr;
}

PackFile PackFile::Parse(const std::string& json, const std::string& source) {
    rapidjson::Document doc;
    doc.Parse(json.data(), json.size());
    Reader r(source);
    // Must come before any field access, because a failed parse leaves no usable document.
    if (doc.HasParseError())
        r.Fail(fmt::format("offset {}", doc.GetErrorOffset()),
               rapidjson::GetParseError_En(doc.GetParseError()));
    r.Only(doc, {"version", "locatorId", "platform", "luaSource", "groups", "entries"},
           "top level");
    PackFile p;
    const auto version = doc.FindMember("version");
    // The number must be written as an integer: 0 and 1042 pass, while 1042.0 is parsed as a
    // double and refused, as is -1.
    if (version == doc.MemberEnd() || !version->value.IsInt64() || version->value.GetInt64() < 0)
        r.Fail("top level", "\"version\" must be an integer of 0 or more");
    p.version = version->value.GetInt64();
    // Passing the member's current value as the default keeps the defaults in one place, the
    // struct definition.
    p.locatorId = r.Str(doc, "locatorId", "top level", p.locatorId);
    if (!Engine::Content::Catalog::IsSafeName(p.locatorId))
        r.Fail("top level",
               fmt::format("locatorId \"{}\" may hold only letters, digits, '.', '_' and '-'",
                           p.locatorId));
    p.platform = r.Str(doc, "platform", "top level", p.platform);
    // The platform becomes a folder name in the output and a part of bundle ids, so it is
    // restricted to plain name characters.
    if (!Engine::Content::Catalog::IsSafeName(p.platform))
        r.Fail("top level",
               fmt::format("platform \"{}\" may hold only letters, digits, '.', '_' and '-'",
                           p.platform));
    p.luaSource = r.Str(doc, "luaSource", "top level", p.luaSource);
    // CollectAssets appends its own slash to form the script prefix. Left in place,
    // "Assets/LuaSrc/" would become "Assets/LuaSrc//" and no script would match.
    while (!p.luaSource.empty() && p.luaSource.back() == '/')
        p.luaSource.pop_back();

    const auto groups = doc.FindMember("groups");
    if (groups == doc.MemberEnd() || !groups->value.IsArray())
        r.Fail("top level", "\"groups\" must be an array");
    std::set<std::string> names;
    for (rapidjson::SizeType i = 0; i < groups->value.Size(); ++i) {
        const std::string where = fmt::format("groups[{}]", i);
        const Value& g = groups->value[i];
        r.Only(g, {"name", "local", "builtIn", "sync", "labels"}, where);
        PackGroup group;
        group.name = r.Str(g, "name", where, "", true);
        // The group name becomes the start of the bundle's file name, hence the same character
        // rule.
        if (!Engine::Content::Catalog::IsSafeName(group.name))
            r.Fail(where,
                   fmt::format("group name \"{}\" may hold only letters, digits, '.', '_' and '-'",
                               group.name));
        // FindGroup returns the first match, so a second group of the same name could never be
        // reached by an entry.
        if (!names.insert(group.name).second)
            r.Fail(where, fmt::format("group \"{}\" is defined twice", group.name));
        group.local = r.Bool(g, "local", where, true);
        group.builtIn = r.Bool(g, "builtIn", where, false);
        group.sync = r.Bool(g, "sync", where, true);
        group.labels = r.Strings(g, "labels", where);
        p.groups.push_back(std::move(group));
    }

    const auto entries = doc.FindMember("entries");
    if (entries == doc.MemberEnd() || !entries->value.IsArray())
        r.Fail("top level", "\"entries\" must be an array");
    for (rapidjson::SizeType i = 0; i < entries->value.Size(); ++i) {
        const std::string where = fmt::format("entries[{}]", i);
        const Value& e = entries->value[i];
        r.Only(e, {"path", "group", "address", "type", "labels", "sprites"}, where);
        PackEntry entry;
        entry.path = r.Str(e, "path", where, "", true);
        // "Assets/ui//" becomes "Assets/ui", so joining with "/" later gives a single slash. A
        // lone "/" shrinks to nothing and fails the next check.
        while (!entry.path.empty() && entry.path.back() == '/')
            entry.path.pop_back();
        // Keeps entries below the source folder. The test looks for two dots anywhere, so a name
        // like "a..b.png" is refused as well.
        if (entry.path.empty() || entry.path.front() == '/' ||
            entry.path.find("..") != std::string::npos)
            r.Fail(where,
                   fmt::format("path \"{}\" must be relative to the source folder", entry.path));
        entry.group = r.Str(e, "group", where, "", true);
        // Works only because all groups are in p by now; BuildContent later dereferences the same
        // lookup without a test.
        if (!p.FindGroup(entry.group))
            r.Fail(where, fmt::format("unknown group \"{}\"", entry.group));
        // An empty address or type means "not given"; CollectAssets then picks the default from
        // the path, the sprites or the extension.
        entry.address = r.Str(e, "address", where, "");
        entry.type = r.Str(e, "type", where, "");
        entry.labels = r.Strings(e, "labels", where);
        if (const auto sprites = e.FindMember("sprites"); sprites != e.MemberEnd()) {
            if (!sprites->value.IsArray())
                r.Fail(where, "\"sprites\" must be an array");
            // Declared per entry, so two pictures may each have a sprite of the same name.
            std::set<std::string> spriteNames;
            for (rapidjson::SizeType k = 0; k < sprites->value.Size(); ++k) {
                const std::string w = fmt::format("{}.sprites[{}]", where, k);
                const Value& s = sprites->value[k];
                r.Only(s, {"name", "rect", "pivot", "pixelsPerUnit"}, w);
                PackSprite sprite;
                sprite.name = r.Str(s, "name", w, "", true);
                // The name follows '#' in the bundle entry, so it must not contain one. The insert
                // comes last and therefore runs only for names that passed the first two tests.
                if (sprite.name.empty() || sprite.name.find('#') != std::string::npos ||
                    !spriteNames.insert(sprite.name).second)
                    r.Fail(w, fmt::format(
                                  "sprite name \"{}\" must be unique, non-empty and without '#'",
                                  sprite.name));
                // Kept apart from the numbers so that an explicit [0, 0, 0, 0] is not mistaken for
                // a missing rect: the first is refused when packing, the second means the whole
                // picture.
                sprite.hasRect = s.HasMember("rect");
                r.Numbers(s, "rect", w, sprite.rect, 4);
                r.Numbers(s, "pivot", w, sprite.pivot, 2);
                if (const auto ppu = s.FindMember("pixelsPerUnit"); ppu != s.MemberEnd()) {
                    // Zero and negative values are refused; a missing field keeps the default of
                    // 100.
                    if (!ppu->value.IsNumber() || ppu->value.GetDouble() <= 0)
                        r.Fail(w, "\"pixelsPerUnit\" must be a positive number");
                    sprite.pixelsPerUnit = static_cast<float>(ppu->value.GetDouble());
                }
                entry.sprites.push_back(std::move(sprite));
            }
        }
        p.entries.push_back(std::move(entry));
    }
    return p;
}

}  // namespace Nexil::Pack
