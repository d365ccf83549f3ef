#pragma once

// Readable GoogleTest output for presets: their file form.

#include "models/transfer_preset.h"

#include <ostream>

namespace corvanta {

inline void PrintTo(const TransferPreset& preset, std::ostream* os) {
  *os << preset.toJson().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

inline void PrintTo(const TransferPreset::Fields& fields, std::ostream* os) {
  PrintTo(TransferPreset(fields), os);
}

}  // namespace corvanta
