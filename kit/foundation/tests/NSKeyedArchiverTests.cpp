/*
 * Checks the keyed archiver in both directions. A Note tree is archived to a binary property list,
 * its layout is inspected by hand, and the tree is restored through a class table. A list of
 * hand-built archives that each break one rule must all be refused. The helpers write the layout
 * directly: an object list that starts with "$null", dictionaries that refer to other entries by
 * {"CF$UID": index}, a class record per class, and a $top dictionary that names the root.
 */
#include "kit/foundation/NSKeyedArchiver.h"
#include "kit/foundation/PropertyList.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

/// A small archived class with a field of every kind and an optional nested one of its own.
class Note : public NSCoding {
public:
    // Lists the class first and then its base; the archiver copies this list into the class
    // record's $classes.
    std::vector<std::string> classHierarchy() const override { return {"Note", "NSObject"}; }
    // Each field is stored under its own key, and a missing child is passed as a null pointer.
    void encodeWithCoder(NSKeyedArchiver& coder) const override {
        coder.encodeInt32(number, "number");
        coder.encodeString(text, "text");
        coder.encodeData(bytes, "bytes");
        coder.encodeObject(child.get(), "child");
    }
    // The factory that kNotes maps the name Note to. Fields absent from the archive come back as
    // empty optionals and a null child, as the restored child in the first test shows.
    static std::shared_ptr<NSCoding> make(NSKeyedUnarchiver& coder) {
        auto note = std::make_shared<Note>();
        note->number = coder.decodeInt32("number");
        note->text = coder.decodeString("text");
        note->bytes = coder.decodeData("bytes");
        // dynamic_pointer_cast yields null if the decoded object is not a Note.
        note->child = std::dynamic_pointer_cast<Note>(coder.decodeObject("child"));
        return note;
    }

    int32_t number {0};
    std::optional<std::string> text;
    std::optional<std::vector<uint8_t>> bytes;
    std::shared_ptr<Note> child;
};

// The only class the unarchiver may build in these tests; an archive naming another class is
// refused.
const NSKeyedUnarchiver::ClassTable kNotes {{"Note", &Note::make}};

// A reference to an entry of $objects, in the archive's own form.
Value uid(int64_t index) {
    return Value(Value::Dict {{"CF$UID", Value(index)}});
}

// A class record as the archiver writes it for a class directly under NSObject.
Value classRecord(const std::string& name) {
    return Value(Value::Dict {
        {"$classname", Value(name)}, {"$classes", Value(Value::Array {Value(name), Value("NSObject")})}});
}

/// An archive around a hand-made object list whose root is object 1.
std::vector<uint8_t> archiveOf(Value::Array objects, Value root = uid(1), Value version = Value(100000)) {
    // Callers can bend one part at a time: the object list, the root reference or the $version
    // value.
    Value plist = Value::dict();
    plist["$archiver"] = "NSKeyedArchiver";
    plist["$version"] = version;
    plist["$top"] = Value(Value::Dict {{"root", root}});
    plist["$objects"] = Value(std::move(objects));
    return *PropertyList::write(plist, PropertyList::Format::Binary);
}

// The default class index 2 matches the lists below, where entry 2 holds the class record.
Value note(Value::Dict fields, int64_t classIndex = 2) {
    fields["$class"] = uid(classIndex);
    return Value(fields);
}

} // namespace

TEST(NSKeyedArchiverTests, WritesThePlatformLayoutAndReadsItBack) {
    Note root;
    root.number = -7;
    root.text = "表情";
    root.bytes = std::vector<uint8_t> {'G', 'I', 'F'};
    root.child = std::make_shared<Note>();
    root.child->number = std::numeric_limits<int32_t>::max();
    auto archive = NSKeyedArchiver::archivedDataWithRootObject(&root);
    ASSERT_TRUE(archive);
    // The first eight bytes are the binary property list header.
    ASSERT_EQ(std::string(archive->begin(), archive->begin() + 8), "bplist00");

    auto plist = PropertyList::read(*archive);
    ASSERT_TRUE(plist);
    EXPECT_EQ((*plist)["$archiver"].asString(), "NSKeyedArchiver");
    EXPECT_EQ((*plist)["$version"].toInteger(), 100000);
    const Value& objects = (*plist)["$objects"];
    EXPECT_EQ(objects.at(0).asString(), "$null");
    // The root is found by following $top.root's index into $objects, as every other reference is.
    const Value& top = objects.at(size_t((*plist)["$top"]["root"]["CF$UID"].toInteger()));
    EXPECT_EQ(top["number"], Value(-7)); // integers in place
    EXPECT_EQ(objects.at(size_t(top["text"]["CF$UID"].toInteger())).asString(), "表情");
    const Value& record = objects.at(size_t(top["$class"]["CF$UID"].toInteger()));
    EXPECT_EQ(record["$classname"].asString(), "Note");
    EXPECT_EQ(record["$classes"], Value(Value::Array {Value("Note"), Value("NSObject")}));
    // Both notes share one class record.
    const Value& child = objects.at(size_t(top["child"]["CF$UID"].toInteger()));
    EXPECT_EQ(child["$class"], top["$class"]);

    // Restoring uses kNotes for the root and again for the nested child.
    auto back = NSKeyedUnarchiver::unarchiveObjectWithData(*archive, kNotes);
    ASSERT_TRUE(back);
    auto restored = std::dynamic_pointer_cast<Note>(*back);
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->number, -7);
    EXPECT_EQ(restored->text, "表情");
    EXPECT_EQ(restored->bytes, root.bytes);
    ASSERT_TRUE(restored->child);
    EXPECT_EQ(restored->child->number, std::numeric_limits<int32_t>::max());
    // The child's text was never set, so it reads back absent rather than empty.
    EXPECT_FALSE(restored->child->text);
}

TEST(NSKeyedArchiverTests, ArchiveOfNothingReadsAsNothing) {
    // A null root still makes a valid archive, and reading it back succeeds with a null object
    // rather than an error.
    auto archive = NSKeyedArchiver::archivedDataWithRootObject(nullptr);
    ASSERT_TRUE(archive);
    auto back = NSKeyedUnarchiver::unarchiveObjectWithData(*archive, kNotes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, nullptr);
}

TEST(NSKeyedArchiverTests, HostileArchivesAreRefused) {
    // good is a note holding only its number, with its class at entry 2; the final check shows it
    // reads when nothing else is broken.
    const Value good = note({{"number", Value(1)}});
    const Value record = classRecord("Note");
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // 2 MiB of bytes, the case over the size cap.
    std::vector<uint8_t> huge(2u << 20, 'x');
    std::vector<Case> cases {
        {"empty", {}},
        {"not a property list", {'n', 'o', 'p', 'e'}},
        {"over the size cap", huge},
        {"wrong archiver",
            [] {
                // A property list with only an $archiver name, and the wrong one.
                Value plist = Value::dict();
                plist["$archiver"] = "Other";
                return *PropertyList::write(plist, PropertyList::Format::Binary);
            }()},
        {"wrong version", archiveOf({Value("$null"), good, record}, uid(1), Value(1))},
        {"version as text", archiveOf({Value("$null"), good, record}, uid(1), Value("100000"))},
        {"no $null first", archiveOf({Value("x"), good, record})},
        {"root past the end", archiveOf({Value("$null"), good, record}, uid(9))},
        {"root not a reference", archiveOf({Value("$null"), good, record}, Value(1))},
        {"negative reference", archiveOf({Value("$null"), good, record}, uid(-1))},
        {"class not in the table", archiveOf({Value("$null"), good, classRecord("NSDictionary")})},
        {"object without class", archiveOf({Value("$null"), Value(Value::Dict {{"number", Value(1)}})})},
        {"class record is a text", archiveOf({Value("$null"), good, Value("Note")})},
        {"class points past the end", archiveOf({Value("$null"), note({}, 7), record})},
        {"integer field is a text", archiveOf({Value("$null"), note({{"number", Value("1")}}), record})},
        {"integer field is real", archiveOf({Value("$null"), note({{"number", Value(1.5)}}), record})},
        {"integer over 32 bits",
            archiveOf({Value("$null"), note({{"number", Value(int64_t(1) << 40)}}), record})},
        {"text field is a number", archiveOf({Value("$null"), note({{"text", uid(3)}}), record, Value(5)})},
        {"text field inline", archiveOf({Value("$null"), note({{"text", Value("inline")}}), record})},
        {"data field is a text", archiveOf({Value("$null"), note({{"bytes", uid(3)}}), record, Value("x")})},
        {"child is a text", archiveOf({Value("$null"), note({{"child", uid(3)}}), record, Value("x")})},
        {"object refers to itself", archiveOf({Value("$null"), note({{"child", uid(1)}}), record})},
        {"two objects in a loop",
            archiveOf({Value("$null"), note({{"child", uid(3)}}), record, note({{"child", uid(1)}})})},
    };
    // Nesting deeper than the bound.
    Value::Array deep {Value("$null"), Value(), record};
    // Entry 1 points at 3, each entry from 3 to 11 points at the next, and entry 12 ends the
    // chain, eleven notes deep.
    deep[1] = note({{"child", uid(3)}});
    for (int i = 3; i < 12; ++i)
        deep.push_back(note({{"child", uid(i + 1)}}));
    deep.push_back(note({}));
    cases.push_back({"nested too deeply", archiveOf(deep)});
    // More objects than the bound.
    Value::Array many {Value("$null"), good, record};
    // 300 filler entries take the list to 303 entries, even though nothing refers to them.
    many.resize(many.size() + 300, Value("filler"));
    cases.push_back({"too many objects", archiveOf(many)});

    // Every case must fail; on a wrong success, the message names the case.
    for (const auto& c : cases) {
        auto result = NSKeyedUnarchiver::unarchiveObjectWithData(c.bytes, kNotes);
        EXPECT_FALSE(result) << c.what;
    }
    // The well-formed neighbour of the table reads.
    EXPECT_TRUE(
        NSKeyedUnarchiver::unarchiveObjectWithData(archiveOf({Value("$null"), good, record}), kNotes));
}
