#include "engine/uZebValueCollection.h"

#include <gtest/gtest.h>

#include <memory>

#include "ByteHelpers.h"

namespace {

using zeb::EReadError;
using zeb::IValueCollection;
using zeb::TPropertyDescriptor;
using zeb::TValueCollection;
using zeb::TValueReader;
using zeb::TValueWriter;
using zeb::test::Hex;
using zeb::test::ToHex;

// Two levels shaped like the keyboard maps: functions holding key combinations.
struct Combo {
  bool Shift = false;
  bool Control = false;
  int32_t ScanCode = 0;
  bool operator==(const Combo&) const = default;
};

template <class Item>
class VectorCollection : public TValueCollection<Item> {
 public:
  using TValueCollection<Item>::TValueCollection;
  std::vector<Item> items;
  size_t Count() const override { return items.size(); }
  void Clear() override { items.clear(); }
  size_t AddItem() override {
    items.emplace_back();
    return items.size() - 1;
  }

 protected:
  const Item& ItemAt(size_t i) const override { return items[i]; }
  Item& ItemAt(size_t i) override { return items[i]; }
};

constexpr TPropertyDescriptor<Combo> kComboProps[] = {
    zeb::BooleanProperty<Combo>(
        "Shift", [](const Combo& c) { return c.Shift; }, [](Combo& c, bool v) { c.Shift = v; }),
    zeb::BooleanProperty<Combo>(
        "Control", [](const Combo& c) { return c.Control; },
        [](Combo& c, bool v) { c.Control = v; }, false),  // declared default
    zeb::IntegerProperty<Combo>(
        "ScanCode", [](const Combo& c) { return c.ScanCode; },
        [](Combo& c, int32_t v) { c.ScanCode = v; }),
};

struct Combos : VectorCollection<Combo> {
  Combos() : VectorCollection<Combo>(kComboProps) {}
};

struct Function {
  std::string Name;
  bool SendToHost = false;
  Combos Keys;
};

constexpr TPropertyDescriptor<Function> kFunctionProps[] = {
    zeb::StringProperty<Function>(
        "FunctionName", [](const Function& f) { return f.Name; },
        [](Function& f, std::string v) { f.Name = std::move(v); }),
    zeb::BooleanProperty<Function>(
        "SendToHost", [](const Function& f) { return f.SendToHost; },
        [](Function& f, bool v) { f.SendToHost = v; }),
    zeb::CollectionProperty<Function>(
        "KeyMaps", [](const Function& f) -> const IValueCollection& { return f.Keys; },
        [](Function& f) -> IValueCollection& { return f.Keys; }),
};

struct Functions : VectorCollection<Function> {
  Functions() : VectorCollection<Function>(kFunctionProps) {}
};

std::vector<uint8_t> Write(const IValueCollection& c) {
  std::vector<uint8_t> out;
  TValueWriter(out).WriteCollection(c);
  return out;
}

TEST(ValueCollection, WritesItemsWithNamedProperties) {
  Functions empty;
  EXPECT_EQ(ToHex(Write(empty)), "0E 00");

  Functions fs;
  fs.items.resize(2);
  fs.items[0].Name = "Up";
  fs.items[0].SendToHost = true;
  fs.items[0].Keys.items = {{false, true, 328}, {true, false, 72}};
  // Second function: empty name left out, Boolean written, empty collection written.
  const std::string expected =
      "0E "
      "01 "                                      // item 0
      "0C 46 75 6E 63 74 69 6F 6E 4E 61 6D 65 "  // FunctionName
      "06 02 55 70 "                             // "Up"
      "0A 53 65 6E 64 54 6F 48 6F 73 74 09 "     // SendToHost True
      "07 4B 65 79 4D 61 70 73 0E "              // KeyMaps
      "01 05 53 68 69 66 74 08 "                 // Shift False
      "07 43 6F 6E 74 72 6F 6C 09 "              // Control True (not the default)
      "08 53 63 61 6E 43 6F 64 65 03 48 01 00 "  // ScanCode 328
      "01 05 53 68 69 66 74 09 "                 // Shift True, Control left out
      "08 53 63 61 6E 43 6F 64 65 02 48 00 "     // ScanCode 72
      "00 "                                      // end of KeyMaps
      "00 "                                      // end of item 0
      "01 0A 53 65 6E 64 54 6F 48 6F 73 74 08 07 4B 65 79 4D 61 70 73 0E 00 00 "
      "00";
  EXPECT_EQ(ToHex(Write(fs)), ToHex(Hex(expected)));

  Functions back;
  const auto bytes = Write(fs);
  TValueReader r(bytes);
  r.ReadCollection(back);
  EXPECT_TRUE(r.AtEnd());
  ASSERT_EQ(back.items.size(), 2u);
  EXPECT_EQ(back.items[0].Name, "Up");
  EXPECT_TRUE(back.items[0].SendToHost);
  EXPECT_EQ(back.items[0].Keys.items, fs.items[0].Keys.items);
  EXPECT_TRUE(back.items[1].Keys.items.empty());
}

TEST(ValueCollection, ReadsIndicesAnyOrderAndAnyCase) {
  // An index before the item, properties out of order and in other case.
  const auto bytes =
      Hex("0E 02 07 01 "
          "08 73 63 61 6E 63 6F 64 65 03 00 01 "  // scancode 256
          "05 53 48 49 46 54 09 "                 // SHIFT True
          "00 00");
  Combos c;
  c.items = {{true, true, 1}, {true, true, 2}};
  TValueReader r(bytes);
  r.ReadCollection(c);
  ASSERT_EQ(c.items.size(), 1u);
  EXPECT_EQ(c.items[0], (Combo{true, false, 256}));
}

TEST(ValueCollection, AnEmptyCollectionKeepsTheItems) {
  Combos c;
  c.items = {{true, true, 9}};
  const auto bytes = Hex("0E 00");
  TValueReader r(bytes);
  r.ReadCollection(c);
  EXPECT_EQ(c.items.size(), 1u);
}

TEST(ValueCollection, RejectsMalformedCollections) {
  struct Case {
    const char* what;
    const char* bytes;
    bool fails;
  } cases[] = {
      {"not a collection", "01 00", true},
      {"unknown property", "0E 01 07 55 6E 6B 6E 6F 77 6E 09 00 00", true},
      {"integer property given a Boolean", "0E 01 08 53 63 61 6E 43 6F 64 65 09 00 00", true},
      {"item without list begin", "0E 06 00 00", true},
      {"cut property name", "0E 01 05 53 68 69", true},
      {"missing collection end", "0E 01 00", true},
      // A Boolean property meeting an integer reads False and stays in step.
      {"Boolean property given an integer", "0E 01 05 53 68 69 66 74 02 01 00 00", false},
  };
  for (const Case& c : cases) {
    Combos combos;
    const auto data = Hex(c.bytes);
    TValueReader r(data);
    if (c.fails) {
      EXPECT_THROW(r.ReadCollection(combos), EReadError) << c.what;
      EXPECT_EQ(r.Position(), 0u) << c.what;
    } else {
      EXPECT_NO_THROW(r.ReadCollection(combos)) << c.what;
      EXPECT_TRUE(r.AtEnd()) << c.what;
    }
  }
}

// A tree of nodes: each collection level costs two nesting levels (the
// collection and its item), so a deep enough tree hits the cap.
struct Node;
class Nodes : public TValueCollection<Node> {
 public:
  Nodes();
  ~Nodes() override;
  size_t Count() const override { return items_.size(); }
  void Clear() override;
  size_t AddItem() override;

 protected:
  const Node& ItemAt(size_t i) const override { return *items_[i]; }
  Node& ItemAt(size_t i) override { return *items_[i]; }

 private:
  std::vector<std::unique_ptr<Node>> items_;
};
struct Node {
  Nodes Children;
};
constexpr TPropertyDescriptor<Node> kNodeProps[] = {
    zeb::CollectionProperty<Node>(
        "C", [](const Node& n) -> const IValueCollection& { return n.Children; },
        [](Node& n) -> IValueCollection& { return n.Children; }),
};
Nodes::Nodes() : TValueCollection<Node>(kNodeProps) {}
Nodes::~Nodes() = default;
void Nodes::Clear() {
  items_.clear();
}
size_t Nodes::AddItem() {
  items_.push_back(std::make_unique<Node>());
  return items_.size() - 1;
}

std::vector<uint8_t> Tree(int levels) {
  std::vector<uint8_t> out;
  for (int i = 0; i < levels; ++i) out.insert(out.end(), {0x0E, 0x01, 0x01, 'C'});
  out.insert(out.end(), {0x0E, 0x00});
  for (int i = 0; i < levels; ++i) out.insert(out.end(), {0x00, 0x00});
  return out;
}

TEST(ValueCollection, NestingIsCapped) {
  for (int levels : {31, 32, 500}) {
    const auto data = Tree(levels);
    Nodes root;
    TValueReader r(data);
    if (2 * (levels + 1) - 1 <= zeb::kMaxValueNesting) {
      EXPECT_NO_THROW(r.ReadCollection(root)) << levels;
      EXPECT_EQ(ToHex(Write(root)), ToHex(data));
    } else {
      EXPECT_THROW(r.ReadCollection(root), EReadError) << levels;
    }
    TValueReader skipper(data);
    EXPECT_EQ(2 * (levels + 1) - 1 <= zeb::kMaxValueNesting, [&] {
      try {
        skipper.SkipValue();
        return true;
      } catch (const EReadError&) {
        return false;
      }
    }()) << levels;
  }
}

}  // namespace
