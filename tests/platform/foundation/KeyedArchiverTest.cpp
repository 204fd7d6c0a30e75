/*
 * Checks the keyed archiver, which turns pf::Archivable objects into a pf::Value dictionary and
 * back. The test types register a factory under their class name once per suite. Archiving writes
 * "$class" from archiveClassName() plus whatever encodeWithCoder writes. Unarchiving looks up that
 * class, creates the object and calls initWithCoder, which reads each key with a typed decoder.
 * The tests cover a round trip through bytes, defaults for missing or mistyped keys, integer
 * clamping, unknown classes, and a cap on nesting depth.
 */
#include "platform/foundation/KeyedArchiver.h"

#include <gtest/gtest.h>

#include "platform/foundation/PropertyList.h"

namespace {

using pf::KeyedArchiver;
using pf::KeyedUnarchiver;
using pf::Value;

// A minimal archivable type, nested inside Person to test objects inside objects.
struct Address : pf::Archivable {
    std::string city;
    std::string archiveClassName() const override { return "TestAddress"; }
    void encodeWithCoder(KeyedArchiver& c) const override { c.encodeString("city", city); }
    void initWithCoder(const KeyedUnarchiver& c) override { city = c.decodeString("city"); }
};

// Covers every coder method. rank is an int so that decodeInt's clamping to 32 bits is exercised,
// while age is int64.
struct Person : pf::Archivable {
    std::string name;
    std::int64_t age = 0;
    int rank = 0;
    double score = 0;
    bool active = false;
    std::optional<pf::Date> birthday;
    std::vector<std::string> tags;
    Value extra;
    std::shared_ptr<Address> home;
    std::vector<std::shared_ptr<Person>> children;

    std::string archiveClassName() const override { return "TestPerson"; }
    void encodeWithCoder(KeyedArchiver& c) const override {
        c.encodeString("name", name);
        c.encodeInteger("age", age);
        c.encodeInteger("rank", rank);
        c.encodeDouble("score", score);
        c.encodeBool("active", active);
        // A missing birthday writes no key, so decodeDate returns an empty optional for it.
        if (birthday) c.encodeDate("birthday", *birthday);
        // The tags are encoded as a plain Value array and read back with decodeStrings.
        Value list;
        for (const auto& t : tags) list.mutableArray().push_back(t);
        c.encodeValue("tags", list);
        c.encodeValue("extra", extra);
        // A null home is encoded as well; decoding gives null again, because no Address is
        // created.
        c.encodeObject("home", home);
        c.encodeObjects("children", children);
    }
    void initWithCoder(const KeyedUnarchiver& c) override {
        name = c.decodeString("name");
        age = c.decodeInteger("age");
        rank = c.decodeInt("rank");
        score = c.decodeDouble("score");
        active = c.decodeBool("active");
        birthday = c.decodeDate("birthday");
        tags = c.decodeStrings("tags");
        extra = c.decodeValue("extra");
        home = c.decodeObject<Address>("home");
        children = c.decodeObjects<Person>("children");
    }
};

// A chain of nodes, for archives that nest without end.
struct Node : pf::Archivable {
    // Each node holds the next, so an archive can nest as deeply as a test builds it.
    std::shared_ptr<Node> next;
    std::string archiveClassName() const override { return "TestNode"; }
    void encodeWithCoder(KeyedArchiver& c) const override { c.encodeObject("next", next); }
    void initWithCoder(const KeyedUnarchiver& c) override { next = c.decodeObject<Node>("next"); }
};

class KeyedArchiverTest : public testing::Test {
protected:
    // The class names must be registered before anything is unarchived, because an unregistered
    // "$class" decodes as null. SetUpTestSuite runs once before the tests of this fixture.
    static void SetUpTestSuite() {
        pf::registerArchivableClass("TestAddress", [] { return std::make_shared<Address>(); });
        pf::registerArchivableClass("TestPerson", [] { return std::make_shared<Person>(); });
        pf::registerArchivableClass("TestNode", [] { return std::make_shared<Node>(); });
    }
};

TEST_F(KeyedArchiverTest, ArchiveIsADictionaryUnderThePropertyNames) {
    Person p;
    p.name = "Ann";
    p.age = 41;
    p.home = std::make_shared<Address>();
    p.home->city = "Oslo";
    Value v = KeyedArchiver::archivedValue(p);
    EXPECT_EQ(v["$class"], Value("TestPerson"));
    EXPECT_EQ(v["name"], Value("Ann"));
    EXPECT_EQ(v["age"], Value(41));
    // A nested object becomes its own dictionary with its own "$class", not a reference.
    EXPECT_EQ(v["home"], Value(pf::Dictionary{{"$class", "TestAddress"}, {"city", "Oslo"}}));
    EXPECT_FALSE(v.has("birthday"));  // absent optional is not written
    EXPECT_FALSE(v.has("extra"));     // nor a null value
}

TEST_F(KeyedArchiverTest, NestedObjectsAndListsSurviveTheBytes) {
    auto p = std::make_shared<Person>();
    p->name = "Ann \u00c5se & <co>";
    p->age = 9000000000LL;
    p->rank = -3;
    p->score = 12.6;
    p->active = true;
    p->birthday = pf::Date{-12345.5};
    p->tags = {"a", "", "\u65e5"};
    p->extra = Value(pf::Dictionary{{"blob", pf::Data{{1, 2, 3}}}, {"n", 1.5}});
    p->home = std::make_shared<Address>();
    p->home->city = "Troms\u00f8";
    for (const char* n : {"Bo", "Cy"}) {
        auto child = std::make_shared<Person>();
        child->name = n;
        child->children.push_back(std::make_shared<Person>());
        p->children.push_back(child);
    }
    p->children.push_back(nullptr);  // skipped when written

    // archivedData serialises the dictionary to bytes, and unarchive<Person> parses them and casts
    // the result to Person.
    pf::Data data = KeyedArchiver::archivedData(*p);
    auto back = KeyedUnarchiver::unarchive<Person>(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, p->name);
    EXPECT_EQ(back->age, p->age);
    EXPECT_EQ(back->rank, -3);
    EXPECT_EQ(back->score, 12.6);
    EXPECT_TRUE(back->active);
    EXPECT_EQ(back->birthday, p->birthday);
    EXPECT_EQ(back->tags, p->tags);
    EXPECT_EQ(back->extra, p->extra);
    ASSERT_TRUE(back->home);
    EXPECT_EQ(back->home->city, "Troms\u00f8");
    ASSERT_EQ(back->children.size(), 2u);
    EXPECT_EQ(back->children[0]->name, "Bo");
    EXPECT_EQ(back->children[1]->name, "Cy");
    // Cy's child was a default Person and comes back as a one-element list.
    EXPECT_EQ(back->children[1]->children.size(), 1u);
}

// Every decoder returns its type's empty value when a key is missing or has the wrong kind. For
// example, "children" given a dictionary instead of an array yields an empty list.
TEST_F(KeyedArchiverTest, MissingAndMistypedKeysDecodeAsEmpty) {
    const struct {
        const char* name;
        pf::Dictionary fields;
    } cases[] = {
        {"no fields", {{"$class", "TestPerson"}}},
        {"every field of the wrong kind",
         {{"$class", "TestPerson"},
          {"name", 5},
          {"age", "41"},
          {"rank", pf::Array{1}},
          {"score", "2.5"},
          {"active", "yes"},
          {"birthday", 3.0},
          {"tags", "a,b"},
          {"home", "Oslo"},
          {"children", pf::Dictionary{{"$class", "TestPerson"}}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // objectFromValue returns a pointer to the base class, so it is cast to reach Person's
        // fields.
        auto p = std::dynamic_pointer_cast<Person>(KeyedUnarchiver::objectFromValue(Value(c.fields)));
        ASSERT_TRUE(p);
        EXPECT_EQ(p->name, "");
        EXPECT_EQ(p->age, 0);
        EXPECT_EQ(p->rank, 0);
        EXPECT_EQ(p->score, 0.0);
        EXPECT_FALSE(p->active);
        EXPECT_FALSE(p->birthday.has_value());
        EXPECT_TRUE(p->tags.empty());
        EXPECT_FALSE(p->home);
        EXPECT_TRUE(p->children.empty());
    }
}

// decodeInt clamps 9000000000 to INT32_MAX and -9000000000 to INT32_MIN, while decodeInteger keeps
// the full int64. The real 2.9 reads as integer 2, and a nonzero number reads as true.
TEST_F(KeyedArchiverTest, IntegersClampToIntAndBooleansReadNumbers) {
    KeyedUnarchiver c({{"big", 9000000000LL}, {"small", -9000000000LL}, {"real", 2.9}, {"flag", 2}});
    EXPECT_EQ(c.decodeInt("big"), INT32_MAX);
    EXPECT_EQ(c.decodeInt("small"), INT32_MIN);
    EXPECT_EQ(c.decodeInteger("big"), 9000000000LL);
    EXPECT_EQ(c.decodeInteger("real"), 2);
    EXPECT_TRUE(c.decodeBool("flag"));
    EXPECT_TRUE(c.containsValue("flag"));
    EXPECT_FALSE(c.containsValue("none"));
}

TEST_F(KeyedArchiverTest, UnknownOrWrongClassesDecodeAsNull) {
    const struct {
        const char* name;
        Value archive;
    } cases[] = {
        {"unregistered class", Value(pf::Dictionary{{"$class", "NoSuchClass"}, {"name", "x"}})},
        {"no class", Value(pf::Dictionary{{"name", "x"}})},
        {"class not text", Value(pf::Dictionary{{"$class", 7}})},
        {"not a dictionary", Value(pf::Array{"TestPerson"})},
        {"null", Value()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(KeyedUnarchiver::objectFromValue(c.archive));
    }
    // An object of another class where a Person is expected.
    KeyedUnarchiver c({{"home", pf::Dictionary{{"$class", "TestPerson"}}},
                       {"children", pf::Array{pf::Dictionary{{"$class", "TestAddress"}},
                                              pf::Dictionary{{"$class", "TestPerson"}, {"name", "ok"}}}}});
    // "children" holds an array, not a dictionary, so no single object comes from it.
    EXPECT_FALSE(c.decodeObject<Address>("children"));
    // The dictionary under "home" names TestPerson, so asking for an Address yields null instead
    // of an object of the wrong type.
    EXPECT_FALSE(c.decodeObject<Address>("home"));
    // decodeObjects drops the elements it cannot decode as Person, here the Address, and keeps the
    // rest in order.
    auto kids = c.decodeObjects<Person>("children");
    ASSERT_EQ(kids.size(), 1u);
    EXPECT_EQ(kids[0]->name, "ok");
}

TEST_F(KeyedArchiverTest, BytesThatAreNoArchiveGiveNull) {
    // The cases are empty input, text that is not XML, a property list whose top is not a
    // dictionary, and a dictionary with a key but no value.
    const char* cases[] = {"", "not xml", "<plist><string>x</string></plist>", "<plist><dict><key>a</key></dict></plist>"};
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        std::string s = c;
        EXPECT_FALSE(KeyedUnarchiver::objectFromData(pf::Data{{s.begin(), s.end()}}));
    }
}

TEST_F(KeyedArchiverTest, ADeeplyNestedArchiveIsCutNotFollowed) {
    Value v(pf::Dictionary{{"$class", "TestNode"}});
    // This builds 1001 nested TestNode dictionaries, the innermost without a "next".
    for (int i = 0; i < 1000; ++i) {
        pf::Dictionary d{{"$class", "TestNode"}};
        d["next"] = std::move(v);
        v = Value(std::move(d));
    }
    auto node = std::dynamic_pointer_cast<Node>(KeyedUnarchiver::objectFromValue(v));
    ASSERT_TRUE(node);
    int length = 1;
    // length counts the nodes actually built. Between 10 and 65 means decoding stopped at a
    // bounded depth and still returned the outer nodes.
    for (auto n = node; n->next; n = n->next) ++length;
    EXPECT_LE(length, 65);
    EXPECT_GE(length, 10);
}

TEST_F(KeyedArchiverTest, AFieldNamedClassCannotChangeTheClass) {
    struct Sneaky : pf::Archivable {
        std::string archiveClassName() const override { return "TestAddress"; }
        void encodeWithCoder(KeyedArchiver& c) const override { c.encodeString("$class", "TestPerson"); }
        void initWithCoder(const KeyedUnarchiver&) override {}
    } s;
    // "$class" comes from archiveClassName(), and a field of the same name written by
    // encodeWithCoder does not replace it.
    EXPECT_EQ(KeyedArchiver::archivedValue(s)["$class"], Value("TestAddress"));
}

}  // namespace
