#pragma once
// Reads a bare JSON array into a typed list (and back) by wrapping it in an object with the one
// member "array". Elements are numbers, booleans, strings, nested std::vector, or records that
// offer, found by argument-dependent lookup:
//   void ReadJson(const rapidjson::Value& json, Record& out);
//   void WriteJson(rapidjson::Writer<rapidjson::StringBuffer>& writer, const Record& value);

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Nexil {

namespace JsonArrayDetail {

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

[[noreturn]] inline void Mismatch(const char* expected) {
    throw std::runtime_error(std::string("JsonArrayHelper: expected ") + expected);
}

template <class T>
void Read(const rapidjson::Value& json, T& out) {
    if constexpr (std::is_same_v<T, bool>) {
        if (!json.IsBool()) {
            Mismatch("a boolean");
        }
        out = json.GetBool();
    } else if constexpr (std::is_integral_v<T>) {
        if (!json.IsInt64() && !json.IsUint64()) {
            Mismatch("an integer");
        }
        out = json.IsInt64() ? static_cast<T>(json.GetInt64()) : static_cast<T>(json.GetUint64());
    } else if constexpr (std::is_floating_point_v<T>) {
        if (!json.IsNumber()) {
            Mismatch("a number");
        }
        out = static_cast<T>(json.GetDouble());
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (!json.IsString()) {
            Mismatch("a string");
        }
        out.assign(json.GetString(), json.GetStringLength());
    } else if constexpr (IsVector<T>::value) {
        if (!json.IsArray()) {
            Mismatch("an array");
        }
        out.clear();
        for (const auto& element : json.GetArray()) {
            typename T::value_type item{};
            Read(element, item);
            out.push_back(std::move(item));
        }
    } else {
        ReadJson(json, out);
    }
}

template <class T>
void Write(Writer& writer, const T& value) {
    if constexpr (std::is_same_v<T, bool>) {
        writer.Bool(value);
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
        writer.Int64(value);
    } else if constexpr (std::is_integral_v<T>) {
        writer.Uint64(value);
    } else if constexpr (std::is_floating_point_v<T>) {
        writer.Double(value);
    } else if constexpr (std::is_same_v<T, std::string>) {
        writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    } else if constexpr (IsVector<T>::value) {
        writer.StartArray();
        for (const auto& element : value) {
            Write(writer, element);
        }
        writer.EndArray();
    } else {
        WriteJson(writer, value);
    }
}

}  // namespace JsonArrayDetail

class JsonArrayHelper {
  public:
    template <class T>
    struct Wrapper {
        std::vector<T> array;
    };

    // None for an empty text; otherwise the elements of the JSON array `json`. Throws
    // std::runtime_error for text the parser rejects or elements of another type.
    template <class T>
    static std::optional<std::vector<T>> GetJsonArray(std::string_view json) {
        if (json.empty()) {
            return std::nullopt;
        }
        const std::string wrapped = "{ \"array\": " + std::string(json) + "}";
        rapidjson::Document document;
        document.Parse(wrapped.data(), wrapped.size());
        if (document.HasParseError()) {
            throw std::runtime_error("JsonArrayHelper: invalid JSON array");
        }
        Wrapper<T> wrapper;
        JsonArrayDetail::Read(document["array"], wrapper.array);
        return std::move(wrapper.array);
    }

    // {"array":[...]}
    template <class T>
    static std::string ArrayToJson(const std::vector<T>& array) {
        rapidjson::StringBuffer buffer;
        JsonArrayDetail::Writer writer(buffer);
        writer.StartObject();
        writer.Key("array");
        JsonArrayDetail::Write(writer, array);
        writer.EndObject();
        return std::string(buffer.GetString(), buffer.GetSize());
    }
};

}  // namespace Nexil
