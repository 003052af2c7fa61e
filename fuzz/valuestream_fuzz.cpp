// Fuzzes the value stream reader. Input: one byte n, then n operation bytes,
// then the stream. Each operation byte picks a reader call; a read error only
// moves on to the next operation. Afterwards the rest of the stream is
// skipped value by value. Strings and floats read are written again and must
// read back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/uZebValueCollection.h"
#include "engine/uZebValueStream.h"

namespace {

using namespace zeb;

struct Combo {
  bool Shift = false;
  int32_t ScanCode = 0;
};

template <class Item>
class VectorCollection : public TValueCollection<Item> {
 public:
  using TValueCollection<Item>::TValueCollection;
  std::vector<Item> items;
  size_t Count() const override { return items.size(); }
  void Clear() override { items.clear(); }
  size_t AddItem() override {
    if (items.size() >= 10000) throw EReadError(EReadError::TKind::InvalidValue);
    items.emplace_back();
    return items.size() - 1;
  }

 protected:
  const Item& ItemAt(size_t i) const override { return items[i]; }
  Item& ItemAt(size_t i) override { return items[i]; }
};

constexpr TPropertyDescriptor<Combo> kComboProps[] = {
    BooleanProperty<Combo>(
        "Shift", [](const Combo& c) { return c.Shift; }, [](Combo& c, bool v) { c.Shift = v; }),
    IntegerProperty<Combo>(
        "ScanCode", [](const Combo& c) { return c.ScanCode; },
        [](Combo& c, int32_t v) { c.ScanCode = v; }),
};

struct Combos : VectorCollection<Combo> {
  Combos() : VectorCollection<Combo>(kComboProps) {}
};

struct Function {
  std::string Name;
  Combos Keys;
};

constexpr TPropertyDescriptor<Function> kFunctionProps[] = {
    StringProperty<Function>(
        "Name", [](const Function& f) { return f.Name; },
        [](Function& f, std::string v) { f.Name = std::move(v); }),
    CollectionProperty<Function>(
        "Keys", [](const Function& f) -> const IValueCollection& { return f.Keys; },
        [](Function& f) -> IValueCollection& { return f.Keys; }),
};

struct Functions : VectorCollection<Function> {
  Functions() : VectorCollection<Function>(kFunctionProps) {}
};

void CheckString(const std::string& text) {
  std::vector<uint8_t> out;
  TValueWriter(out).WriteString(text);
  TValueReader r(out);
  if (r.ReadString() != text || !r.AtEnd()) std::abort();
}

void CheckFloat(double value) {
  std::vector<uint8_t> out;
  TValueWriter(out).WriteFloat(value);
  TValueReader r(out);
  const double back = r.ReadFloat();
  if (value == value && std::memcmp(&back, &value, sizeof value) != 0) std::abort();
}

void RunOperation(TValueReader& r, uint8_t op) {
  switch (op % 17) {
    case 0:
      r.ReadInteger();
      break;
    case 1:
      r.ReadInt64();
      break;
    case 2:
      CheckString(r.ReadString());
      break;
    case 3:
      r.ReadChar();
      break;
    case 4:
      r.ReadBoolean();
      break;
    case 5:
      CheckFloat(r.ReadFloat());
      break;
    case 6:
      r.ReadBinary();
      break;
    case 7:
      r.ReadRaw(op >> 4);
      break;
    case 8:
      r.ReadListBegin();
      break;
    case 9:
      r.ReadListEnd();
      break;
    case 10:
      r.EndOfList();
      break;
    case 11:
      r.NextValue();
      break;
    case 12:
      r.ReadValue();
      break;
    case 13:
      r.SkipValue();
      break;
    case 14: {
      Functions functions;
      r.ReadCollection(functions);
      std::vector<uint8_t> out;
      TValueWriter(out).WriteCollection(functions);
      Functions again;
      TValueReader back(out);
      back.ReadCollection(again);
      if (!back.AtEnd() || again.Count() != functions.Count()) std::abort();
      break;
    }
    case 15: {
      Combos combos;
      r.ReadCollection(combos);
      break;
    }
    case 16:
      r.ReadPropName();
      break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t opCount = data[0] < size - 1 ? data[0] : size - 1;
  const uint8_t* ops = data + 1;
  TValueReader r(std::span<const uint8_t>(ops + opCount, size - 1 - opCount));
  for (size_t i = 0; i < opCount; ++i) {
    const size_t before = r.Position();
    try {
      RunOperation(r, ops[i]);
    } catch (const EReadError&) {
      if (r.Position() != before) std::abort();  // a failed read keeps the position
    }
  }
  try {
    while (!r.AtEnd()) r.SkipValue();
  } catch (const EReadError&) {
  }
  return 0;
}
