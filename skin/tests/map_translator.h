// skin/tests/map_translator.h -- a translator from a table for the skin
// toolkit's tests: installed while the object lives; a key without an entry
// shows as it stands.
#pragma once

#include <QString>
#include <map>
#include <utility>

#include "skin/skin_seams.h"

namespace skin_test {

class MapTranslator {
 public:
  explicit MapTranslator(std::map<QString, QString> entries) {
    skin::SetTranslator([entries = std::move(entries)](const QString& key) {
      const auto it = entries.find(key);
      return it == entries.end() ? key : it->second;
    });
  }
  ~MapTranslator() { skin::SetTranslator(nullptr); }
  MapTranslator(const MapTranslator&) = delete;
  MapTranslator& operator=(const MapTranslator&) = delete;
};

}  // namespace skin_test
