/*
 * Turns parsed .proto files into compact tables for encoding and decoding. Build loads the files
 * into the schema's own descriptor pool, imports first, then AddMessage and AddEnum register the
 * types, and Link fills in their fields. Link has to come last because a field may point at a type
 * declared later or in another file. The tables keep pointers into the pool and to one another, so
 * they are usable only while the schema lives, and the containers of types and enums must not move
 * their elements as they grow.
 */
#include "engine/lua/modules/PbSchema.h"

#include <algorithm>
#include <functional>
#include <set>

namespace gpb = google::protobuf;

namespace {

// Collects the pool's complaints about a file into one string, so that Build can return them to
// its caller together.
class ErrorCollector : public gpb::DescriptorPool::ErrorCollector {
  public:
    void AddError(const std::string& filename, const std::string& element_name, const gpb::Message*,
                  ErrorLocation, const std::string& message) override {
        if (!text.empty()) {
            text += "; ";
        }
        text += filename + ": " + element_name + ": " + message;
    }
    std::string text;
};

// Gives the wire type of a single value. A packed field travels as kPbLength instead, which the
// encoder writes itself. The default covers the varint kinds, including bool, enum and the zigzag
// ones.
uint8_t WireTypeOf(PbKind kind) {
    switch (kind) {
        case PbKind::Double:
        case PbKind::Fixed64:
        case PbKind::SFixed64:
            return kPbFixed64;
        case PbKind::Float:
        case PbKind::Fixed32:
        case PbKind::SFixed32:
            return kPbFixed32;
        case PbKind::String:
        case PbKind::Bytes:
        case PbKind::Message:
            return kPbLength;
        case PbKind::Group:
            return kPbStartGroup;
        default:
            return kPbVarint;
    }
}

// Numbers up to this bound get a dense lookup table.
constexpr uint32_t kDenseLimit = 4096;

}  // namespace

const PbField* PbType::Find(uint32_t number) const {
    // The dense table holds index + 1, so 0 means no such field. With fields 1 and 5 it is {0, 1,
    // 0, 0, 0, 2}, and number 5 leads to fields[1].
    if (!byNumber.empty() || fields.empty()) {
        if (number < byNumber.size() && byNumber[number] != 0) {
            return &fields[byNumber[number] - 1];
        }
        return nullptr;
    }
    // Used when Link built no dense table; it relies on the fields being sorted by number.
    auto it = std::lower_bound(fields.begin(), fields.end(), number,
                               [](const PbField& f, uint32_t n) { return f.number < n; });
    return it != fields.end() && it->number == number ? &*it : nullptr;
}

const PbField* PbType::Find(std::string_view name) const {
    for (const PbField& f : fields) {
        if (f.name == name) {
            return &f;
        }
    }
    return nullptr;
}

// On failure returns null with the reason in error; the partly built schema is discarded.
std::unique_ptr<PbSchema> PbSchema::Build(const std::vector<gpb::FileDescriptorProto>& files,
                                          std::string& error) {
    auto schema = std::unique_ptr<PbSchema>(new PbSchema());
    schema->pool_ = std::make_unique<gpb::DescriptorPool>();
    ErrorCollector collector;

    std::map<std::string_view, const gpb::FileDescriptorProto*> byName;
    for (const auto& f : files) {
        byName[f.name()] = &f;
    }
    // Well-known imports that a set was written without come from the linked-in pool.
    std::deque<gpb::FileDescriptorProto> borrowed;
    std::set<std::string_view> building;
    std::vector<const gpb::FileDescriptor*> built;

    // The pool needs imports to be built before the file that names them, so this goes depth
    // first: if a imports b, built ends up as b, a. It is a std::function because the lambda calls
    // itself.
    std::function<bool(const gpb::FileDescriptorProto&)> buildFile =
        [&](const gpb::FileDescriptorProto& proto) -> bool {
        // A file may be reached both from the list and through several imports; this keeps it from
        // being built and registered twice.
        if (schema->pool_->FindFileByName(proto.name()) != nullptr) {
            return true;
        }
        // Finished files have already returned above, so a name still in the set is on the current
        // import path, as when a imports b and b imports a.
        if (!building.insert(proto.name()).second) {
            error = "import cycle at '" + proto.name() + "'";
            return false;
        }
        for (const std::string& dep : proto.dependency()) {
            auto it = byName.find(dep);
            const gpb::FileDescriptorProto* depProto = it != byName.end() ? it->second : nullptr;
            if (depProto == nullptr) {
                const gpb::FileDescriptor* known =
                    gpb::DescriptorPool::generated_pool()->FindFileByName(dep);
                if (known == nullptr) {
                    error = "'" + proto.name() + "' imports '" + dep + "', which was not loaded";
                    return false;
                }
                // A deque keeps its elements in place when it grows. That matters because callers
                // up the recursion still hold references to earlier borrowed files, and byName
                // holds views of their names.
                known->CopyTo(&borrowed.emplace_back());
                depProto = &borrowed.back();
                byName[depProto->name()] = depProto;
            }
            if (!buildFile(*depProto)) {
                return false;
            }
        }
        const gpb::FileDescriptor* file =
            schema->pool_->BuildFileCollectingErrors(proto, &collector);
        building.erase(proto.name());
        if (file == nullptr) {
            error = collector.text.empty() ? "cannot build '" + proto.name() + "'" : collector.text;
            return false;
        }
        built.push_back(file);
        return true;
    };

    for (const auto& f : files) {
        if (!buildFile(f)) {
            return nullptr;
        }
    }
    // Borrowed imports are in this list too, so fields can refer to their types. Only top-level
    // declarations are visited, as AddMessage descends into nested ones.
    for (const gpb::FileDescriptor* file : built) {
        for (int i = 0; i < file->message_type_count(); ++i) {
            schema->AddMessage(file->message_type(i));
        }
        for (int i = 0; i < file->enum_type_count(); ++i) {
            schema->AddEnum(file->enum_type(i));
        }
    }
    schema->Link();
    return schema;
}

void PbSchema::AddMessage(const gpb::Descriptor* d) {
    PbType& t = types_.emplace_back();
    t.descriptor = d;
    // The stored name has a leading dot, but the lookup key below has none; FindType strips the
    // dot, so either spelling works.
    t.fullName = "." + d->full_name();
    t.isMap = d->options().map_entry();
    t.proto3 = d->file()->syntax() == gpb::FileDescriptor::SYNTAX_PROTO3;
    typesByName_[d->full_name()] = &t;
    // The nested types include the entry types protobuf generates for map fields, which Link needs
    // when it resolves those fields.
    for (int i = 0; i < d->nested_type_count(); ++i) {
        AddMessage(d->nested_type(i));
    }
    for (int i = 0; i < d->enum_type_count(); ++i) {
        AddEnum(d->enum_type(i));
    }
}

void PbSchema::AddEnum(const gpb::EnumDescriptor* d) {
    PbEnum& e = enums_.emplace_back();
    e.descriptor = d;
    e.fullName = "." + d->full_name();
    // Position i in numbers matches value i of the descriptor, and indexByNumber leads back to
    // that i.
    for (int i = 0; i < d->value_count(); ++i) {
        int32_t number = d->value(i)->number();
        e.numbers.push_back(number);
        // Aliases: the first name of a number wins when decoding.
        e.indexByNumber.emplace(number, i);
    }
    e.defaultNumber = d->value_count() > 0 ? d->value(0)->number() : 0;
    enumsByName_[d->full_name()] = &e;
}

// Fills the fields once every type exists, so message fields can point at their types.
void PbSchema::Link() {
    for (PbType& t : types_) {
        const gpb::Descriptor* d = t.descriptor;
        t.fields.reserve(d->field_count());
        for (int i = 0; i < d->field_count(); ++i) {
            const gpb::FieldDescriptor* fd = d->field(i);
            PbField& f = t.fields.emplace_back();
            f.descriptor = fd;
            f.name = fd->name();
            f.number = static_cast<uint32_t>(fd->number());
            // A plain cast, so PbKind has to keep the numeric values of the descriptor's type
            // enum.
            f.kind = static_cast<PbKind>(fd->type());
            f.wireType = WireTypeOf(f.kind);
            f.repeated = fd->is_repeated();
            f.map = fd->is_map();
            // packable also covers repeated scalars declared without packing, while packed selects
            // the form EncodeRepeated writes.
            f.packable = f.repeated && fd->is_packable();
            f.packed = fd->is_packed();
            // True for a plain proto3 scalar, where zero and absent mean the same. False for
            // optional fields and oneof members, whose presence has to survive.
            f.skipIfZero = !f.repeated && !fd->has_presence();
            // Leaves out repeated fields, messages and oneof members. The last condition excludes
            // proto3 optional fields, which have presence and sit in a synthetic oneof; proto2
            // optional scalars have no such oneof and stay in.
            f.fillDefault = !f.repeated && fd->real_containing_oneof() == nullptr &&
                            fd->cpp_type() != gpb::FieldDescriptor::CPPTYPE_MESSAGE &&
                            !(fd->has_presence() && fd->containing_oneof() != nullptr);
            if (fd->message_type() != nullptr) {
                f.message = FindType(fd->message_type()->full_name());
            }
            if (fd->enum_type() != nullptr) {
                f.enumType = FindEnum(fd->enum_type()->full_name());
            }
            // The C++ type groups wire variants, so int32, sint32 and sfixed32 share a case.
            // Without an explicit default the descriptor reports the type's zero value, or the
            // first value for an enum.
            switch (fd->cpp_type()) {
                case gpb::FieldDescriptor::CPPTYPE_INT32:
                    f.defaultInt = fd->default_value_int32();
                    break;
                case gpb::FieldDescriptor::CPPTYPE_INT64:
                    f.defaultInt = fd->default_value_int64();
                    break;
                case gpb::FieldDescriptor::CPPTYPE_UINT32:
                    f.defaultInt = fd->default_value_uint32();
                    break;
                case gpb::FieldDescriptor::CPPTYPE_UINT64:
                    // Keeps the 64 bits unchanged, so a default above the int64 range is stored as
                    // a negative number.
                    f.defaultInt = static_cast<int64_t>(fd->default_value_uint64());
                    break;
                case gpb::FieldDescriptor::CPPTYPE_BOOL:
                    f.defaultInt = fd->default_value_bool() ? 1 : 0;
                    break;
                case gpb::FieldDescriptor::CPPTYPE_ENUM:
                    f.defaultInt = fd->default_value_enum()->number();
                    break;
                case gpb::FieldDescriptor::CPPTYPE_FLOAT:
                    f.defaultFloat = fd->default_value_float();
                    break;
                case gpb::FieldDescriptor::CPPTYPE_DOUBLE:
                    f.defaultFloat = fd->default_value_double();
                    break;
                case gpb::FieldDescriptor::CPPTYPE_STRING:
                    f.defaultString = fd->default_value_string();
                    break;
                case gpb::FieldDescriptor::CPPTYPE_MESSAGE:
                    break;
            }
        }
        // Declaration order may differ from number order. The binary search in Find, the encoder's
        // output order and its use of fields[0] as the map key depend on this sort.
        std::sort(t.fields.begin(), t.fields.end(),
                  [](const PbField& a, const PbField& b) { return a.number < b.number; });
        // Synthetic oneofs come after the real ones in a descriptor, so the index of a real oneof
        // always fits this list.
        for (int i = 0; i < d->real_oneof_decl_count(); ++i) {
            t.oneofs.emplace_back();
        }
        uint32_t maxNumber = 0;
        for (size_t i = 0; i < t.fields.size(); ++i) {
            PbField& f = t.fields[i];
            // Positions are final only after the sort, so the index, the oneof lists and the dense
            // table are filled from here on.
            f.index = static_cast<int>(i);
            maxNumber = std::max(maxNumber, f.number);
            if (const gpb::OneofDescriptor* o = f.descriptor->real_containing_oneof()) {
                f.oneof = o->index();
                t.oneofs[o->index()].push_back(f.index);
            }
        }
        // The size limit lets index + 1 fit 16 bits. A type with a field number of 5000 gets no
        // table, and the empty byNumber sends Find to its binary search.
        if (maxNumber < kDenseLimit && t.fields.size() < UINT16_MAX) {
            t.byNumber.assign(maxNumber + 1, 0);
            for (const PbField& f : t.fields) {
                t.byNumber[f.number] = static_cast<uint16_t>(f.index + 1);
            }
        }
    }
}

// Only the local view is shortened when the dot is removed; the caller's string is untouched. An
// unknown name gives null.
const PbType* PbSchema::FindType(std::string_view name) const {
    if (!name.empty() && name.front() == '.') {
        name.remove_prefix(1);
    }
    auto it = typesByName_.find(name);
    return it != typesByName_.end() ? it->second : nullptr;
}

// Enums have their own map, so the name of a message gives null here.
const PbEnum* PbSchema::FindEnum(std::string_view name) const {
    if (!name.empty() && name.front() == '.') {
        name.remove_prefix(1);
    }
    auto it = enumsByName_.find(name);
    return it != enumsByName_.end() ? it->second : nullptr;
}
