// Loading schemas and what pb.type / pb.field / pb.enum report about them.
#include "tests/engine/lua/modules/PbLuaFixture.h"

#include <functional>

namespace gpb = google::protobuf;

namespace {

// Adds a variant of the test set to the fixture, for tests that load a second schema over the
// first.
class PbSchemaTest : public PbLuaFixture {
  protected:
    // The test set with one field added to pbt.Inner3, as a new build of the game would ship.
    std::string ChangedSet() {
        // Works on a copy, since set_ must keep matching pool_ and setBytes_. The loops visit
        // top-level messages only, so a nested message named Inner3 would not be changed.
        gpb::FileDescriptorSet changed = set_;
        for (auto& file : *changed.mutable_file()) {
            for (auto& m : *file.mutable_message_type()) {
                if (m.name() == "Inner3") {
                    auto* f = m.add_field();
                    f->set_name("score");
                    // The number must be one that Inner3 does not use yet, or the changed set
                    // would be invalid.
                    f->set_number(4);
                    f->set_type(gpb::FieldDescriptorProto::TYPE_DOUBLE);
                    f->set_label(gpb::FieldDescriptorProto::LABEL_OPTIONAL);
                }
            }
        }
        return changed.SerializeAsString();
    }
};

TEST_F(PbSchemaTest, LoadReportsWhereASetIsBroken) {
    // Positions are 1-based, and success reports the one just past the last byte read, hence the
    // size plus 1.
    EXPECT_EQ(Run("return pb.load(descriptor_set)"),
              "true|" + std::to_string(setBytes_.size() + 1));
    // Truncated inside the length of the first file.
    EXPECT_EQ(Run("return pb.load(descriptor_set:sub(1, 20))"),
              "false|1|truncated file descriptor");
    // 10 is the tag of a file entry and 2 its length, so its body starts at position 3, which is
    // what is reported. The truncated case before it reports position 1, where the entry begins.
    EXPECT_EQ(Run("return pb.load('\\10\\2\\255\\255')"), "false|3|malformed file descriptor");
    // Zero files form a valid set, and the position stays at 1 because nothing was read.
    EXPECT_EQ(Run("return pb.load('')"), "true|1");

    gpb::FileDescriptorSet missing;
    auto* file = missing.add_file();
    file->set_name("needs.proto");
    file->add_dependency("missing.proto");
    SetString("missing", missing.SerializeAsString());
    // The position is dropped from the result so that the check rests on the message alone.
    EXPECT_EQ(Run("local ok, pos, msg = pb.load(missing) return ok, msg"),
              "false|'needs.proto' imports 'missing.proto', which was not loaded");

    gpb::FileDescriptorSet unresolved;
    file = unresolved.add_file();
    file->set_name("bad.proto");
    auto* m = file->add_message_type();
    m->set_name("Bad");
    auto* f = m->add_field();
    f->set_name("x");
    f->set_number(1);
    f->set_label(gpb::FieldDescriptorProto::LABEL_OPTIONAL);
    // The field gets a type name but no type, so the loader must find .nowhere.Type to learn
    // whether it is a message or an enum.
    f->set_type_name(".nowhere.Type");
    SetString("unresolved", unresolved.SerializeAsString());
    std::string result = Run("return pb.load(unresolved)");
    // With a start of 0, rfind matches at the beginning only, so this tests for a prefix.
    EXPECT_EQ(result.rfind("false|", 0), 0u) << result;
    EXPECT_NE(result.find("nowhere.Type"), std::string::npos) << result;
    // A failed load changes nothing.
    EXPECT_EQ(Run("return pb.type('Bad'), pb.type('pbt.Inner3')"),
              "nil|.pbt.Inner3|Inner3|message");
}

TEST_F(PbSchemaTest, LoadFileAndWellKnownImports) {
    // Clearing first means the set is loaded into an empty module. The position equals that of
    // pb.load because the file holds the same bytes.
    EXPECT_EQ(Run(std::string("pb.clear() return pb.loadfile('") + NEXIL_PB_TEST_SET + "')"),
              "true|" + std::to_string(setBytes_.size() + 1));
    EXPECT_EQ(Run("local ok, pos, msg = pb.loadfile('/nonexistent/x.pb') return ok, msg"),
              "false|cannot open '/nonexistent/x.pb'");

    // A set written without --include_imports still finds the well-known types.
    gpb::FileDescriptorSet set;
    auto* file = set.add_file();
    file->set_name("stamp.proto");
    file->set_syntax("proto3");
    file->add_dependency("google/protobuf/timestamp.proto");
    auto* m = file->add_message_type();
    m->set_name("Stamp");
    auto* f = m->add_field();
    f->set_name("at");
    f->set_number(1);
    f->set_label(gpb::FieldDescriptorProto::LABEL_OPTIONAL);
    f->set_type(gpb::FieldDescriptorProto::TYPE_MESSAGE);
    // The leading dot makes the name absolute, so it is looked up from the root and not relative
    // to Stamp.
    f->set_type_name(".google.protobuf.Timestamp");
    SetString("stamp", set.SerializeAsString());
    EXPECT_EQ(Run("assert(pb.load(stamp))\n"
                  "return pb.decode('Stamp', pb.encode('Stamp', {at = {seconds = 5}})).at.seconds"),
              "5");
}

TEST_F(PbSchemaTest, ReloadReplacesFilesOfTheSameName) {
    // The baseline: without the field the lookup adds nothing to the result, so the later match
    // must come from the reload.
    EXPECT_EQ(Run("return pb.field('pbt.Inner3', 'score')"), "");
    SetString("changed", ChangedSet());
    // A round trip shows that encode and decode use the new field, and pb.field shows that lookups
    // do. 2.5 has an exact binary form, so the text comparison cannot suffer from rounding.
    EXPECT_EQ(
        Run("assert(pb.load(changed))\n"
            "local t = pb.decode('pbt.Inner3', pb.encode('pbt.Inner3', {id = 1, score = 2.5}))\n"
            "return t.score, pb.field('pbt.Inner3', 'score')"),
        "2.5|score|4|double|nil|optional");
    // Types of the other files, which import the changed one, follow it.
    EXPECT_EQ(Run("return pb.decode('pbt.Scalars2', pb.encode('pbt.Scalars2', "
                  "{req = 1, inner = {score = 1.25}})).inner.score"),
              "1.25");
}

TEST_F(PbSchemaTest, ClearForgetsTypes) {
    // Lua evaluates the list from left to right: the first clear finds the type, the lookup then
    // misses, and the second clear has nothing left to remove.
    EXPECT_EQ(Run("return pb.clear('pbt.Inner3'), pb.type('pbt.Inner3'), pb.clear('pbt.Inner3')"),
              "true|nil|false");
    EXPECT_NE(Run("pb.encode('pbt.Inner3', {})").find("unknown type"), std::string::npos);
    // Messages that use it still work.
    EXPECT_EQ(Run("return pb.decode('pbt.Outer3', pb.encode('pbt.Outer3', {inner = {id = 3}}))"
                  ".inner.id"),
              "3");
    EXPECT_EQ(Run("for name in pb.types() do assert(name ~= '.pbt.Inner3') end"), "");
    // Loading a set that defines it brings it back.
    EXPECT_EQ(Run("pb.load(descriptor_set) return (pb.type('pbt.Inner3'))"), ".pbt.Inner3");

    // Two misses give a single 'nil'. Lua cuts the first call to one value because it is not last
    // in the list, while the last call adds nothing to the text.
    EXPECT_EQ(Run("pb.clear() return pb.type('pbt.Outer3'), pb.types()()"), "nil");
    EXPECT_NE(Run("pb.decode('pbt.Outer3', '')").find("unknown type"), std::string::npos);
    EXPECT_EQ(Run("pb.load(descriptor_set) return (pb.type('pbt.Outer3'))"), ".pbt.Outer3");
}

TEST_F(PbSchemaTest, TypeInformation) {
    // The results are the full name with its leading dot, the base name and the kind. The name is
    // accepted with or without the dot.
    EXPECT_EQ(Run("return pb.type('.pbt.Outer3')"), ".pbt.Outer3|Outer3|message");
    EXPECT_EQ(Run("return pb.type('pbt.Outer3.CountsEntry')"),
              ".pbt.Outer3.CountsEntry|CountsEntry|map");
    EXPECT_EQ(Run("return pb.type('pbt.Color')"), ".pbt.Color|Color|enum");
    EXPECT_EQ(Run("return pb.type('pbt.Missing')"), "");

    // pb.types() lists every message and enum of the pool, once.
    size_t expected = 0;
    for (const auto& file : set_.file()) {
        const gpb::FileDescriptor* fd = pool_.FindFileByName(file.name());
        // A std::function is used so the lambda can call itself. Map entries are nested types in
        // the descriptor, so they count too: a message with one enum and one map field adds 1 + 1
        // for itself and 1 for the entry, 3 in all.
        std::function<void(const gpb::Descriptor*)> count = [&](const gpb::Descriptor* d) {
            expected += 1 + static_cast<size_t>(d->enum_type_count());
            for (int i = 0; i < d->nested_type_count(); ++i) {
                count(d->nested_type(i));
            }
        };
        expected += static_cast<size_t>(fd->enum_type_count());
        for (int i = 0; i < fd->message_type_count(); ++i) {
            count(fd->message_type(i));
        }
    }
    // The seen table rules out duplicates, and pb.type must resolve each name. Together with the
    // equal count this shows that no type of the pool is left out.
    EXPECT_EQ(Run("local n, seen = 0, {}\n"
                  "for name, base, kind in pb.types() do\n"
                  "  assert(not seen[name] and pb.type(name) == name) seen[name] = true n = n + 1\n"
                  "end return n"),
              std::to_string(expected));
}

TEST_F(PbSchemaTest, FieldInformation) {
    // The results are name, number, type, default and label, and a oneof member adds the oneof's
    // name and a number. A packed field has 'packed' in place of 'repeated', and a map field is a
    // repeated field of its entry type.
    EXPECT_EQ(Run("return pb.field('pbt.Scalars2', 'i32')"), "i32|1|int32|-7|optional");
    EXPECT_EQ(Run("return pb.field('pbt.Scalars2', 18)"), "req|18|int32|nil|required");
    EXPECT_EQ(Run("return pb.field('pbt.Scalars2', 'level')"), "level|16|.pbt.Level|MID|optional");
    EXPECT_EQ(Run("return pb.field('pbt.Scalars2', 'nums')"), "nums|19|int32|nil|repeated");
    EXPECT_EQ(Run("return pb.field('pbt.Outer3', 'colors')"), "colors|6|.pbt.Color|nil|packed");
    EXPECT_EQ(Run("return pb.field('pbt.Outer3', 'unpacked_i32')"),
              "unpacked_i32|7|int32|nil|repeated");
    EXPECT_EQ(Run("return pb.field('pbt.Outer3', 'msg')"),
              "msg|15|.pbt.Inner3|nil|optional|choice|1");
    EXPECT_EQ(Run("return pb.field('pbt.Outer3', 'counts')"),
              "counts|9|.pbt.Outer3.CountsEntry|nil|repeated");
    EXPECT_EQ(Run("return pb.field('pbt.Outer3', 'nope'), pb.field('pbt.Outer3', 99)"), "nil");
    // Name and number are joined without a gap, so "i643" is i64 with number 3. The expected order
    // is by ascending number.
    EXPECT_EQ(Run("local names = {} for name, number in pb.fields('pbt.Scalars3') do\n"
                  "names[#names + 1] = name .. number end return table.concat(names, ' ')"),
              "d1 f2 i643 u644 i325 fx646 fx327 b8 s9 by12 u3213 color14 sfx3215 sfx6416 si3217 "
              "si6418 opt19");
}

TEST_F(PbSchemaTest, EnumLookups) {
    // A name gives its number and a number gives its name, through the same function.
    EXPECT_EQ(Run("return pb.enum('pbt.Color', 'BLUE'), pb.enum('.pbt.Color', -3), "
                  "pb.enum('pbt.Level', 10)"),
              "-3|BLUE|HIGH");
    // A missing value of a known enum is a plain miss, whereas an unknown enum raises an error.
    EXPECT_EQ(Run("return pb.enum('pbt.Color', 'PURPLE'), pb.enum('pbt.Color', 7)"), "nil");
    EXPECT_NE(Run("pb.enum('pbt.Nope', 1)").find("unknown enum 'pbt.Nope'"), std::string::npos);
}

TEST_F(PbSchemaTest, DefaultsTable) {
    // An enum default is its name, not its number. The final comparison needs both calls to return
    // the same table, not an equal copy.
    EXPECT_EQ(Run("local d = pb.defaults('pbt.Scalars2')\n"
                  "return d.i32, d.s, d.level, d.b, d.nums, d.next, d.a, "
                  "d == pb.defaults('pbt.Scalars2')"),
              "-7|hello|MID|true|nil|nil|nil|true");
    // A table as second argument replaces the defaults, and an explicit nil restores those of the
    // schema. The custom value is read into a local first because the last call undoes it.
    EXPECT_EQ(Run("pb.defaults('pbt.Scalars2', {i32 = 1})\n"
                  "local custom = pb.defaults('pbt.Scalars2').i32\n"
                  "return custom, pb.defaults('pbt.Scalars2', nil).i32"),
              "1|-7");
}

}  // namespace
