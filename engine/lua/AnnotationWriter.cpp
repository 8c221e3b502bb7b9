/*
 * Builds one text of Lua annotations from the registry: a fixed prelude, a table for each
 * namespace, then a block for each class or enum. Functions are declared with empty bodies, since
 * the text describes signatures and is not run. Annotation lines belong to the declaration right
 * below them, so the writers put them directly above it and end each block with a blank line. The
 * helpers append to one shared string, so the order of calls is the order of the output.
 */
#include "engine/lua/AnnotationWriter.h"

#include <set>

#include "engine/lua/ClassRegistry.h"

namespace Engine::Lua {

namespace {

std::string TypeText(TypeNameFn fn) {
    // An overload or property may carry no type function; "any" keeps the annotation valid and
    // switches off checking for it.
    return fn != nullptr ? fn() : "any";
}

void Line(std::string& out, const std::string& text) {
    out += text;
    out += '\n';
}

bool IsRaw(const Overload& o) {
    // A negative arity marks a hand-written lua_CFunction, which takes any arguments and has no
    // parameter list to print.
    return o.arity < 0;
}

// Parameters as Lua sees them; extension operations called statically take the object first.
std::vector<ParamDoc> LuaParams(const Overload& o, bool asMethod) {
    std::vector<ParamDoc> params;
    // With a colon call Lua passes the object itself, so "obj" is listed only for the dot form.
    if (o.hasSelf && !asMethod) {
        params.push_back({"obj", o.selfType});
    }
    params.insert(params.end(), o.params.begin(), o.params.end());
    return params;
}

}  // namespace

// For owner Game.Unit with one parameter "n" of type text "number" and a result "boolean", the
// method form gives "fun(self: Game.Unit, n: number): boolean" and the static form drops self.
std::string AnnotationWriter::FunType(const Overload& o, bool asMethod, const std::string& owner) {
    if (IsRaw(o)) {
        return "fun(...): any";
    }
    std::string text = "fun(";
    bool first = true;
    // An inline fun type has no colon syntax, so the object is spelled out here; LuaParams leaves
    // it out for methods.
    if (asMethod) {
        text += "self: " + owner;
        first = false;
    }
    for (const ParamDoc& p : LuaParams(o, asMethod)) {
        text += (first ? "" : ", ") + p.name + ": " + TypeText(p.type);
        first = false;
    }
    text += ")";
    for (std::size_t i = 0; i < o.results.size(); ++i) {
        text += (i == 0 ? ": " : ", ") + TypeText(o.results[i]);
    }
    return text;
}

// The first overload added becomes the declaration itself and the later ones become ---@overload
// lines, so registration order decides which signature is the main one.
void AnnotationWriter::WriteFunction(std::string& out, const std::string& owner,
                                     const std::string& name, const MethodSet& set,
                                     bool asMethod) const {
    // An empty set has no front element to read.
    if (set.overloads.empty()) {
        return;
    }
    const Overload& main = *set.overloads.front();
    for (std::size_t i = 1; i < set.overloads.size(); ++i) {
        Line(out, "---@overload " + FunType(*set.overloads[i], asMethod, owner));
    }
    std::string names;
    if (IsRaw(main)) {
        names = "...";
    } else {
        for (const ParamDoc& p : LuaParams(main, asMethod)) {
            Line(out, "---@param " + p.name + " " + TypeText(p.type));
            names += (names.empty() ? "" : ", ") + p.name;
        }
        for (TypeNameFn r : main.results) {
            Line(out, "---@return " + TypeText(r));
        }
    }
    Line(out, "function " + owner + (asMethod ? ":" : ".") + name + "(" + names + ") end");
    out += '\n';
}

// Values are written as plain integers in registration order, for example "    Green = 2,".
void AnnotationWriter::WriteEnum(std::string& out, const ClassInfo& cls) const {
    Line(out, "---@enum " + cls.fullName);
    Line(out, cls.fullName + " = {");
    for (const auto& [name, value] : cls.enumValues) {
        Line(out, "    " + name + " = " + std::to_string(value) + ",");
    }
    Line(out, "}");
    out += '\n';
}

// All lines from ---@class down to the table assignment form one block; a blank line or a function
// in between would detach the annotations from the class. Only the direct base is named and
// inherited members are not repeated, as the language server follows the chain.
void AnnotationWriter::WriteClass(std::string& out, const ClassInfo& cls) const {
    const ClassInfo* base = cls.Base();
    Line(out, "---@class " + cls.fullName + (base != nullptr ? " : " + base->fullName : ""));
    for (const auto& [name, property] : cls.properties) {
        Line(out, "---@field " + name + " " + TypeText(property->type));
    }
    for (const auto& [name, property] : cls.staticProperties) {
        Line(out, "---@field " + name + " " + TypeText(property->type));
    }
    // The type name must match the event class declared by hand in Write.
    for (const auto& [name, event] : cls.events) {
        Line(out, "---@field " + name + " Engine.Lua.Event");
    }
    // Operators whose left operand is the class (v + w, v * 2, -v).
    for (const auto& [op, set] : cls.operators) {
        static constexpr const char* kNames[] = {"add", "sub", "mul", "div", "unm"};
        // The array is indexed by the enum value, so Add to Unm must be numbered 0 to 4 in this
        // order. Comparisons and tostring come later and are left out.
        if (op > Operator::Unm) {
            continue;
        }
        for (const auto& overload : set.overloads) {
            // Operators list the left operand as their first parameter. For 2 * v that is a
            // number, not the class, so the overload is skipped, while v * 2 is kept.
            if (overload->params.empty() || TypeText(overload->params[0].type) != cls.fullName ||
                overload->results.empty()) {
                continue;
            }
            const std::string result = TypeText(overload->results[0]);
            if (op == Operator::Unm) {
                Line(out, "---@operator unm: " + result);
            } else if (overload->params.size() == 2) {
                // The left operand is implied by the class, so only the right one is printed: v *
                // 2 on Vec gives "---@operator mul(number): Vec" when the type texts are "number"
                // and "Vec".
                Line(out, std::string("---@operator ") + kNames[static_cast<int>(op)] + "(" +
                              TypeText(overload->params[1].type) + "): " + result);
            }
        }
    }
    // An ---@overload on a class makes its table callable, which describes Cls(...). The same set
    // is written again below as Cls.new(...).
    for (const auto& overload : cls.constructor.overloads) {
        std::string type = FunType(*overload, false, cls.fullName);
        Line(out, "---@overload " + type);
    }
    // The table must exist before the function lines that index it.
    Line(out, cls.fullName + " = {}");
    out += '\n';
    for (const auto& [name, set] : cls.methods) {
        WriteFunction(out, cls.fullName, name, set, true);
    }
    // These sets belong to the statics of the class that declared the extension. Here they are
    // written with a colon and no "obj"; under their declaring class the same set is written with
    // a dot and "obj" first.
    for (const auto& [name, set] : registry_.ExtensionsOf(&cls)) {
        WriteFunction(out, cls.fullName, name, *set, true);
    }
    for (const auto& [name, set] : cls.statics) {
        WriteFunction(out, cls.fullName, name, set, false);
    }
    if (!cls.constructor.overloads.empty()) {
        WriteFunction(out, cls.fullName, "new", cls.constructor, false);
    }
}

std::string AnnotationWriter::Write() const {
    std::string out;
    // Tells the language server that the text holds definitions only.
    Line(out, "---@meta");
    Line(out, "-- Generated by the Nexil Lua binding: the classes scripts can use.");
    out += '\n';
    Line(out, "---@class Engine.Lua.Event");
    Line(out, "local Event = {}");
    Line(out, "---@param listener function");
    Line(out, "function Event:Add(listener) end");
    Line(out, "---@param listener function");
    Line(out, "---@return boolean");
    Line(out, "function Event:Remove(listener) end");
    Line(out, "---@return integer");
    Line(out, "function Event:Count() end");
    out += '\n';
    Line(out, "---@param obj any");
    Line(out, "---@return boolean");
    Line(out, "function IsNull(obj) end");
    out += '\n';

    const std::vector<const ClassInfo*> classes = registry_.Sorted();
    std::set<std::string> namespaces;
    for (const ClassInfo* cls : classes) {
        // Collects each prefix that ends before a dot: "A.B.C" gives "A" and "A.B". A name without
        // a dot gives none.
        for (auto dot = cls->fullName.find('.'); dot != std::string::npos;
             dot = cls->fullName.find('.', dot + 1)) {
            const std::string ns = cls->fullName.substr(0, dot);
            // A prefix that is itself exposed gets its table from its own block.
            if (registry_.Find(ns) == nullptr) {
                namespaces.insert(ns);
            }
        }
    }
    // The set is sorted and a prefix sorts before longer names, so "A = {}" comes before "A.B =
    // {}", which needs it.
    for (const std::string& ns : namespaces) {
        Line(out, ns + " = {}");
    }
    if (!namespaces.empty()) {
        out += '\n';
    }
    for (const ClassInfo* cls : classes) {
        if (cls->isEnum) {
            WriteEnum(out, *cls);
        } else {
            WriteClass(out, *cls);
        }
    }
    return out;
}

}  // namespace Engine::Lua
