// Collections in the value stream, driven by explicit per-class property
// descriptors: each stored property of an item class is listed once, in
// declaration order, with its name, kind, optional default and accessors.
//
// An item is written as its properties, each as a name (length byte and
// characters, no tag) and a tagged value: Booleans as False or True, integers
// in the smallest width, strings in their string form, collections always
// (even when empty). An empty string and an ordinal equal to its declared
// default are left out. A reader takes properties by name, in any order,
// without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "engine/uZebValueStream.h"

namespace zeb {

enum class TPropKind : uint8_t { Boolean, Integer, String, Collection };

template <class Item>
struct TPropertyDescriptor {
  std::string_view Name;
  TPropKind Kind;
  // Ordinal default (a Boolean's as 0 or 1); nothing when none is declared.
  std::optional<int32_t> Default;
  bool (*GetBoolean)(const Item&) = nullptr;
  void (*SetBoolean)(Item&, bool) = nullptr;
  int32_t (*GetInteger)(const Item&) = nullptr;
  void (*SetInteger)(Item&, int32_t) = nullptr;
  std::string (*GetString)(const Item&) = nullptr;
  void (*SetString)(Item&, std::string) = nullptr;
  const IValueCollection& (*GetCollection)(const Item&) = nullptr;
  IValueCollection& (*Collection)(Item&) = nullptr;
};

template <class Item>
constexpr TPropertyDescriptor<Item> BooleanProperty(std::string_view name, bool (*get)(const Item&),
                                                    void (*set)(Item&, bool),
                                                    std::optional<bool> defaultValue = {}) {
  TPropertyDescriptor<Item> d{name, TPropKind::Boolean, std::nullopt};
  if (defaultValue) d.Default = *defaultValue ? 1 : 0;
  d.GetBoolean = get;
  d.SetBoolean = set;
  return d;
}

template <class Item>
constexpr TPropertyDescriptor<Item> IntegerProperty(std::string_view name,
                                                    int32_t (*get)(const Item&),
                                                    void (*set)(Item&, int32_t),
                                                    std::optional<int32_t> defaultValue = {}) {
  TPropertyDescriptor<Item> d{name, TPropKind::Integer, defaultValue};
  d.GetInteger = get;
  d.SetInteger = set;
  return d;
}

template <class Item>
constexpr TPropertyDescriptor<Item> StringProperty(std::string_view name,
                                                   std::string (*get)(const Item&),
                                                   void (*set)(Item&, std::string)) {
  TPropertyDescriptor<Item> d{name, TPropKind::String, std::nullopt};
  d.GetString = get;
  d.SetString = set;
  return d;
}

template <class Item>
constexpr TPropertyDescriptor<Item> CollectionProperty(std::string_view name,
                                                       const IValueCollection& (*get)(const Item&),
                                                       IValueCollection& (*collection)(Item&)) {
  TPropertyDescriptor<Item> d{name, TPropKind::Collection, std::nullopt};
  d.GetCollection = get;
  d.Collection = collection;
  return d;
}

// Writes the stored properties of item as name/value pairs.
template <class Item>
void WriteProperties(TValueWriter& writer, const Item& item,
                     std::span<const TPropertyDescriptor<Item>> properties) {
  for (const auto& p : properties) {
    switch (p.Kind) {
      case TPropKind::Boolean: {
        const bool value = p.GetBoolean(item);
        if (p.Default && *p.Default == (value ? 1 : 0)) break;
        writer.WritePropName(p.Name);
        writer.WriteBoolean(value);
        break;
      }
      case TPropKind::Integer: {
        const int32_t value = p.GetInteger(item);
        if (p.Default && *p.Default == value) break;
        writer.WritePropName(p.Name);
        writer.WriteInteger(value);
        break;
      }
      case TPropKind::String: {
        const std::string value = p.GetString(item);
        if (value.empty()) break;
        writer.WritePropName(p.Name);
        writer.WriteString(value);
        break;
      }
      case TPropKind::Collection:
        writer.WritePropName(p.Name);
        writer.WriteCollection(p.GetCollection(item));
        break;
    }
  }
}

// Reads the value of the property called name (found without regard to
// ASCII case) into item. An unknown name raises "Invalid property value".
template <class Item>
void ReadProperty(TValueReader& reader, Item& item,
                  std::span<const TPropertyDescriptor<Item>> properties, std::string_view name) {
  auto same = [](std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
      char x = a[i], y = b[i];
      if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
      if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
      if (x != y) return false;
    }
    return true;
  };
  for (const auto& p : properties) {
    if (!same(p.Name, name)) continue;
    switch (p.Kind) {
      case TPropKind::Boolean:
        p.SetBoolean(item, reader.ReadBoolean());
        return;
      case TPropKind::Integer:
        p.SetInteger(item, reader.ReadInteger());
        return;
      case TPropKind::String:
        p.SetString(item, reader.ReadString());
        return;
      case TPropKind::Collection:
        reader.ReadCollection(p.Collection(item));
        return;
    }
  }
  throw EReadError(EReadError::TKind::InvalidValue);
}

// Base of a collection whose items are streamed through descriptors. The
// concrete collection keeps its items and supplies Count, Clear, AddItem and
// ItemAt.
template <class Item>
class TValueCollection : public IValueCollection {
 public:
  using TDescriptors = std::span<const TPropertyDescriptor<Item>>;

  explicit TValueCollection(TDescriptors properties) : properties_(properties) {}

  void WriteItemProperties(TValueWriter& writer, size_t index) const override {
    WriteProperties(writer, ItemAt(index), properties_);
  }
  void ReadItemProperty(TValueReader& reader, size_t index, std::string_view name) override {
    ReadProperty(reader, ItemAt(index), properties_, name);
  }

 protected:
  virtual const Item& ItemAt(size_t index) const = 0;
  virtual Item& ItemAt(size_t index) = 0;

 private:
  TDescriptors properties_;
};

}  // namespace zeb
