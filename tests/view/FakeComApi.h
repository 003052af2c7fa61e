// Test helper: a host session without a host. Its field lists are filled by
// the screen builder; what the view sends (AIDs, keys) is recorded.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/uZebComApi.h"
#include "view/ScreenBuilder.h"

namespace zeb::test {

class TFakeComApi : public TZebComApi {
 public:
  explicit TFakeComApi(int rows = 24, int cols = 80, std::string kind = "TN3270") {
    SetSize(rows, cols);
    SetKind(std::move(kind));
  }

  void SetSize(int rows, int cols) {
    rows_ = rows;
    columns_ = cols;
  }
  // Rebuilds Fields and EditFields from a table of fields.
  void Build(const std::vector<FieldSpec>& specs, int cursor = 1) {
    BuildScreen(fields_, &editFields_, rows_, columns_, specs, cursor);
  }
  void SetLocked(bool value) { systemLocked_ = value; }

  std::string GetRowText(int row) override {
    std::string line(static_cast<size_t>(columns_), ' ');
    for (const TZebField* f : fields_) {
      if (f->Row() != row) continue;
      for (size_t i = 0; i < f->Data().size(); ++i) {
        const size_t at = static_cast<size_t>(f->Col() - 1) + i;
        if (at < line.size()) line[at] = f->Data()[i];
      }
    }
    return line;
  }
  std::string GetConversionTable() const override { return table; }
  void SetConversionTable(std::string name) override { table = std::move(name); }
  void BuildFields() override { ++builds; }
  void SendKeys(std::string_view text) override { keys += text; }
  bool SendAidKey(std::string_view name) override {
    aids.emplace_back(name);
    if (!sendResult) return false;
    return connected && !systemLocked_;
  }
  bool IsConnected() const override { return connected; }

  bool connected = true;
  bool sendResult = true;  // false: every AID is refused
  std::vector<std::string> aids;
  std::string keys;
  std::string table;
  int builds = 0;
};

}  // namespace zeb::test
