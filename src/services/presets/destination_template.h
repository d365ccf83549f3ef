#pragma once

#include "models/transfer_preset.h"
#include "platform/clock.h"
#include "platform/paths.h"

#include <QString>

#include <optional>

// The destination folder of a transfer set up from a preset: the preset's base destination joined
// with its subfolder template, whose tokens are replaced by today's date and the source's name.
namespace corvanta::destination_template {

// The path join of the whole application (platform/paths.h), under the name used here.
using corvanta::joinPath;

// The last segment of a path, ignoring empty ones: a trailing separator does not matter
// ("E:\DCIM\" gives "DCIM"). A path with no segment at all (empty, or only separators) is given
// back unchanged. Windows style treats "/" as "\"; POSIX style splits at "/" only.
QString basename(const QString& path, PathStyle style = nativePathStyle);

inline const QString cardNameToken = QStringLiteral("{CARD_NAME}");

// The template with "{YYYY}", "{MM}", "{DD}", "{DATE}" and then "{SOURCE_NAME}" and "{CARD_NAME}"
// replaced, in that order, from one reading of the local date, the basename of the source path and
// the name of the volume that holds it (volumes::volumeName, read only when the template asks for
// it). The names go in last, so token texts in a folder's name stay as they are. Nothing else is
// touched: other text in braces, lower-case tokens, white space and both slash kinds are kept.
QString renderTemplate(const QString& templateText, const QString& sourcePath,
                       const Clock& clock = Clock::system(), PathStyle style = nativePathStyle);

// The folder name "{CARD_NAME}" gives for a volume of that name: the name with path separators
// made "_"; the source's name instead when that leaves nothing, "." or "..".
QString cardFolderName(const QString& volumeName, const QString& sourceName);

// The preset's trimmed base destination joined with its rendered, trimmed subfolder template, or
// the base alone when the template renders blank. None when the base is blank.
std::optional<QString> buildDestinationForPreset(const TransferPreset& preset,
                                                 const QString& sourcePath,
                                                 const Clock& clock = Clock::system(),
                                                 PathStyle style = nativePathStyle);

// The same for the preset's backup destination: its base joined with the same subfolder. None
// when the preset has none.
std::optional<QString> buildBackupDestinationForPreset(const TransferPreset& preset,
                                                       const QString& sourcePath,
                                                       const Clock& clock = Clock::system(),
                                                       PathStyle style = nativePathStyle);

// Both of them from one rendering of the subfolder template, so that a copy and its backup go
// under the same date and card name even when midnight passes between the two.
struct PresetDestinations {
  std::optional<QString> main;
  std::optional<QString> backup;
};
PresetDestinations buildDestinationsForPreset(const TransferPreset& preset,
                                              const QString& sourcePath,
                                              const Clock& clock = Clock::system(),
                                              PathStyle style = nativePathStyle);

}  // namespace corvanta::destination_template
