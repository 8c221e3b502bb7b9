// A real Lua state with "pb", "pb.slice" and "pb.unsafe" preloaded and the test schemas loaded,
// beside a libprotobuf pool built from the same FileDescriptorSet to serve as the oracle.
#pragma once

#include "engine/lua/modules/LuaModules.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/dynamic_message.h>
#include <google/protobuf/text_format.h>
#include <google/protobuf/util/message_differencer.h>
#include "tests/engine/lua/modules/ModuleLuaFixture.h"

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

// Tests derived from this class run Lua chunks against pb and check the result with a message
// built from pool_. The setup checks use EXPECT because gtest's ASSERT macros return from the
// function, which a constructor does not allow.
class PbLuaFixture : public ModuleLuaFixture {
  protected:
    PbLuaFixture() {
        Preload("pb", luaopen_pb);
        Preload("pb.slice", luaopen_pb_slice);
        Preload("pb.unsafe", luaopen_pb_unsafe);

        // Binary mode keeps the bytes exact, which matters because tests compare the position
        // returned by pb.load with setBytes_.size() + 1.
        std::ifstream in(NEXIL_PB_TEST_SET, std::ios::binary);
        setBytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        EXPECT_TRUE(set_.ParseFromString(setBytes_));
        // BuildFile needs the imports of a file to be in the pool already, so the set has to list
        // each file after the files it imports.
        for (const auto& file : set_.file()) {
            EXPECT_NE(pool_.BuildFile(file), nullptr) << file.name();
        }
        SetString("descriptor_set", setBytes_);
        // An empty result means the chunk ran without an error and returned nothing. deepdiff
        // walks a first and then looks in b for keys that a lacks, so deepdiff({x = 1}, {x = 2})
        // gives 't.x: 1 vs 2'.
        EXPECT_EQ(Run(R"(
            pb = require 'pb'
            slice = require 'pb.slice'
            unsafe = require 'pb.unsafe'
            assert(pb.load(descriptor_set))
            -- nil when equal, else the path of the first difference.
            function deepdiff(a, b, path)
                path = path or 't'
                if type(a) ~= type(b) then
                    return path .. ': ' .. type(a) .. ' vs ' .. type(b)
                end
                if type(a) ~= 'table' then
                    if a == b then return nil end
                    return path .. ': ' .. tostring(a) .. ' vs ' .. tostring(b)
                end
                for k, v in pairs(a) do
                    local d = deepdiff(v, b[k], path .. '.' .. tostring(k))
                    if d then return d end
                end
                for k in pairs(b) do
                    if a[k] == nil then return path .. '.' .. tostring(k) .. ': missing' end
                end
                return nil
            end
        )"),
                  "");
    }

    // The copy uses the explicit size, so NUL bytes survive, and is made before the pop because
    // Lua may free the string once it leaves the stack. A global that is neither string nor number
    // gives an empty string.
    std::string GetString(const char* name) {
        lua_getglobal(L(), name);
        size_t size = 0;
        const char* data = lua_tolstring(L(), -1, &size);
        std::string out = data != nullptr ? std::string(data, size) : std::string();
        lua_pop(L(), 1);
        return out;
    }

    // A message of `type` (full name without the dot) parsed from text format.
    std::unique_ptr<google::protobuf::Message> FromText(const std::string& type,
                                                        const std::string& text) {
        auto m = NewMessage(type);
        EXPECT_TRUE(google::protobuf::TextFormat::ParseFromString(text, m.get())) << text;
        return m;
    }

    // The caller owns the message, but its type data belongs to factory_, so it must be destroyed
    // before the fixture is.
    std::unique_ptr<google::protobuf::Message> NewMessage(const std::string& type) {
        const google::protobuf::Descriptor* d = pool_.FindMessageTypeByName(type);
        EXPECT_NE(d, nullptr) << type;
        return std::unique_ptr<google::protobuf::Message>(factory_.GetPrototype(d)->New());
    }

    // Empty when equal, else libprotobuf's report of the differences.
    static std::string Differences(const google::protobuf::Message& a,
                                   const google::protobuf::Message& b) {
        // Declared before the differencer, which keeps a pointer to it. Compare's return value is
        // not needed, as an empty report says the same.
        std::string report;
        google::protobuf::util::MessageDifferencer differencer;
        differencer.ReportDifferencesToString(&report);
        differencer.Compare(a, b);
        return report;
    }

    static std::string Hex(const std::string& bytes) {
        static const char kDigits[] = "0123456789ABCDEF";
        std::string out;
        // The unsigned type keeps both digit indexes within 0 to 15. Byte 150 gives 9 and 6, hence
        // "96"; as a negative char the shift would index before the array.
        for (unsigned char c : bytes) {
            out += (out.empty() ? "" : " ");
            out += kDigits[c >> 4];
            out += kDigits[c & 15];
        }
        return out;
    }

    std::string setBytes_;
    google::protobuf::FileDescriptorSet set_;
    google::protobuf::DescriptorPool pool_;
    // Has to follow pool_, so that it is destroyed first while the descriptors it refers to still
    // exist.
    google::protobuf::DynamicMessageFactory factory_{&pool_};
};
