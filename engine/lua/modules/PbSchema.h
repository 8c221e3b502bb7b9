#pragma once

// The compact schema that encode and decode walk. It is built once per load from libprotobuf's
// descriptors; the descriptors stay alive beside it for the introspection functions.

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Same numbering as google::protobuf::FieldDescriptor::Type.
enum class PbKind : uint8_t {
    Double = 1,
    Float = 2,
    Int64 = 3,
    UInt64 = 4,
    Int32 = 5,
    Fixed64 = 6,
    Fixed32 = 7,
    Bool = 8,
    String = 9,
    Group = 10,
    Message = 11,
    Bytes = 12,
    UInt32 = 13,
    Enum = 14,
    SFixed32 = 15,
    SFixed64 = 16,
    SInt32 = 17,
    SInt64 = 18,
};

enum PbWireType : uint8_t {
    kPbVarint = 0,
    kPbFixed64 = 1,
    kPbLength = 2,
    kPbStartGroup = 3,
    kPbEndGroup = 4,
    kPbFixed32 = 5,
};

struct PbType;
struct PbEnum;

struct PbField {
    const google::protobuf::FieldDescriptor* descriptor = nullptr;
    std::string_view name;
    uint32_t number = 0;
    PbKind kind = PbKind::Int32;
    uint8_t wireType = kPbVarint;
    bool repeated = false;
    bool packed = false;       // written packed
    bool packable = false;     // scalar repeated: accepts both forms on decode
    bool map = false;          // repeated map entry field
    bool skipIfZero = false;   // no presence: proto3 plain scalar
    bool fillDefault = false;  // gets a default value on decode when absent
    int index = 0;             // position in PbType::fields, also the slot in its name table - 1
    int oneof = -1;            // index of the real oneof it belongs to
    const PbType* message = nullptr;  // message and map fields
    const PbEnum* enumType = nullptr;
    // Default value, by kind.
    int64_t defaultInt = 0;
    double defaultFloat = 0;
    std::string_view defaultString;
};

struct PbEnum {
    const google::protobuf::EnumDescriptor* descriptor = nullptr;
    std::string fullName;  // with the leading dot
    // Registry references of the Lua name tables, set when the schema is installed in a VM.
    int namesRef = -1;             // value index + 1 -> name
    int valuesRef = -1;            // name -> number
    std::vector<int32_t> numbers;  // by value index
    std::unordered_map<int32_t, int> indexByNumber;
    int32_t defaultNumber = 0;
};

struct PbType {
    const google::protobuf::Descriptor* descriptor = nullptr;
    std::string fullName;  // with the leading dot
    bool isMap = false;
    bool proto3 = false;
    std::vector<PbField> fields;           // sorted by number
    std::vector<std::vector<int>> oneofs;  // field indexes per real oneof
    // Dense number -> index + 1 table when numbers are small; binary search otherwise.
    std::vector<uint16_t> byNumber;
    int namesRef = -1;  // registry reference of the name table (index + 1 -> name)

    const PbField* Find(uint32_t number) const;
    const PbField* Find(std::string_view name) const;
};

class PbSchema {
  public:
    // Builds a pool from the files; on failure returns null and sets `error`.
    static std::unique_ptr<PbSchema> Build(
        const std::vector<google::protobuf::FileDescriptorProto>& files, std::string& error);

    const PbType* FindType(std::string_view name) const;
    const PbEnum* FindEnum(std::string_view name) const;
    const std::deque<PbType>& Types() const { return types_; }
    std::deque<PbType>& Types() { return types_; }
    const std::deque<PbEnum>& Enums() const { return enums_; }
    std::deque<PbEnum>& Enums() { return enums_; }
    const google::protobuf::DescriptorPool& Pool() const { return *pool_; }

  private:
    void AddMessage(const google::protobuf::Descriptor* d);
    void AddEnum(const google::protobuf::EnumDescriptor* d);
    void Link();

    std::unique_ptr<google::protobuf::DescriptorPool> pool_;
    std::deque<PbType> types_;  // deque: stable addresses for the links between types
    std::deque<PbEnum> enums_;
    std::map<std::string, PbType*, std::less<>> typesByName_;  // full name without the dot
    std::map<std::string, PbEnum*, std::less<>> enumsByName_;
};
