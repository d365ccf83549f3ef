/*
 * Converts job states to and from their stored names and divides them into active and finished.
 */
#include "models/transfer_job.h"

#include "models/enum_names.h"

namespace corvanta {

namespace {
constexpr StoredNames<TransferStatus, 6> names{"queued",    "running", "paused",
                                               "completed", "failed",  "cancelled"};
}

QString storedName(TransferStatus status) {
  return storedNameOf(names, status);
}

TransferStatus transferStatusFromStoredName(QStringView name, TransferStatus fallback) {
  return valueOfStoredName(names, name, fallback);
}

// Built from the stored name, so renaming a state in the table changes its label too.
QString label(TransferStatus status) {
  return labelFromStoredName(storedName(status));
}

bool isActive(TransferStatus status) {
  return status == TransferStatus::queued || status == TransferStatus::running ||
         status == TransferStatus::paused;
}

// A state added to the enumeration counts as finished until isActive lists it.
bool isFinished(TransferStatus status) {
  return !isActive(status);
}

}  // namespace corvanta
