#pragma once

#include "models/transfer_preset.h"

#include <QString>
#include <QStringList>

#include <optional>

// The texts the transfer card and the presets dialogs make from presets and from what the user
// types.
namespace corvanta {

// An enumeration's stored name as the interface shows it: a blank between each lower-case ASCII
// letter and an upper-case one right after it, and the first character in upper case ("byDate"
// gives "By Date"). An empty text stays empty.
QString prettyEnum(const QString& text);

// The pieces of a comma-separated list, cleaned as jobs keep their filter lists
// (job_filters::normalizeExtensions and normalizeFolders): "JPG, .jpg, , arw" gives ".jpg" and
// ".arw".
QStringList parseExtensions(const QString& text);
QStringList parseFolders(const QString& text);

// What the destination tile shows while there is no destination.
QString destinationHint(const std::optional<TransferPreset>& preset);

// The first `shown` entries joined by ", ", with "…" after them when there are more.
QString shortList(const QStringList& entries, qsizetype shown);

// The subtitle of a preset's row in the presets dialog:
// "Base: {base} • Sort: {label} • Ext: {list}", with "Manual" and "All" standing for what is
// empty.
QString presetSummary(const TransferPreset& preset);

}  // namespace corvanta
