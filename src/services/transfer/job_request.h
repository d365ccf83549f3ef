#pragma once

#include "models/job_request.h"
#include "models/transfer_preset.h"
#include "platform/clock.h"

#include <QString>

#include <optional>

namespace corvanta::job_request {

// A job from `source` with the preset's duplicate action, layout and filters, and both of its
// destinations made from the preset for this source and today's date (destination_template):
// the main one unless `destination` is given (chosen by hand), empty when the preset has no base
// destination either; the backup empty when the preset has none.
JobRequest fromPreset(const TransferPreset& preset, const QString& source,
                      const std::optional<QString>& destination = std::nullopt,
                      const Clock& clock = Clock::system());

// The drives every file of the job's source volume needs a verified copy on before the volume is
// safe to format: the request's choice, else 2 with a backup destination, else 1.
int requiredCopies(const JobRequest& request);

}  // namespace corvanta::job_request
