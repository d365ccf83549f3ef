/*
 * Turns the list of transfer jobs into JSON text and back. encode builds one object per job with
 * jobToJson, which leaves the request's members to job_request_codec and the latest run to
 * reportToJson; decode takes the same path backwards through jobFromJson and reportFromJson. The
 * integer and number readers throw WrongType for a value of another type: inside a run report this
 * costs only the report, elsewhere it ends the reading and keeps the jobs already read. Key names
 * are literals repeated on both sides, so a renamed key has to change in its writer and its reader
 * together.
 */
#include "services/transfer/transfer_state_codec.h"

#include "platform/json_reading.h"
#include "services/transfer/job_request_codec.h"

#include <QDateTime>

#include <nlohmann/json.hpp>

#include <limits>
#include <stdexcept>

namespace corvanta::transfer_state {

using Json = nlohmann::ordered_json;

namespace {

std::string utf8(const QString& text) {
  return text.toStdString();
}

// Counts written only when above zero lose nothing by it: reportFromJson reads a missing count as
// 0.
Json reportToJson(const TransferRunReport& report) {
  Json object = Json::object();
  object["copiedFiles"] = report.copiedFiles;
  object["renamedFiles"] = report.renamedFiles;
  if (report.templateNamedFiles > 0) {
    object["templateNamedFiles"] = report.templateNamedFiles;
  }
  if (report.clipFolderFiles > 0) {
    object["clipFolderFiles"] = report.clipFolderFiles;
  }
  object["continuedFiles"] = report.continuedFiles;
  object["skippedFiles"] = report.skippedFiles;
  if (report.alreadyImportedFiles > 0) {
    object["alreadyImportedFiles"] = report.alreadyImportedFiles;
  }
  object["verifiedFiles"] = report.verifiedFiles;
  if (report.alreadyVerifiedFiles > 0) {
    object["alreadyVerifiedFiles"] = report.alreadyVerifiedFiles;
  }
  object["writtenBytes"] = report.writtenBytes;
  if (report.endedAtMs > 0) {
    object["endedAt"] = report.endedAtMs;
  }
  // Unlike the optional lists below, this array is written even when it is empty.
  Json partial = Json::array();
  for (const TransferRunReport::PartialFile& file : report.partialFiles) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object, not
    // an array of arrays.
    partial.push_back(Json{{"target", utf8(file.target)},
                           {"source", utf8(file.source)},
                           {"writtenBytes", file.writtenBytes},
                           {"sourceLength", file.sourceLength}});
  }
  object["partialFiles"] = std::move(partial);
  if (!report.historyFailure.isEmpty()) {
    object["historyFailure"] = utf8(report.historyFailure);
  }
  if (!report.missingFiles.isEmpty()) {
    object["missingFiles"] = jsonArrayOf(report.missingFiles);
  }
  if (!report.manifests.isEmpty()) {
    object["manifests"] = jsonArrayOf(report.manifests);
  }
  return object;
}

// ordered_json keeps keys in the order they are first assigned, so the order of these statements
// is the order in the file; moving one moves its key.
Json jobToJson(const TransferJob& job) {
  Json object = Json::object();
  object["id"] = utf8(job.id);
  job_request_codec::write(job.request, job_request_codec::Keys::first, object);
  object["status"] = utf8(storedName(job.status));
  object["phase"] = utf8(job.phase);
  // An absent message is written as an explicit null, so the key is present in every job;
  // etaSeconds below works the same way.
  object["errorMessage"] = job.errorMessage ? Json(utf8(*job.errorMessage)) : Json(nullptr);
  object["totalFiles"] = job.totalFiles;
  object["copiedFiles"] = job.copiedFiles;
  object["verifiedFiles"] = job.verifiedFiles;
  object["totalBytes"] = job.totalBytes;
  object["copiedBytes"] = job.copiedBytes;
  object["progress"] = job.progress;
  object["speedBytesPerSec"] = job.speedBytesPerSec;
  object["etaSeconds"] = job.etaSeconds ? Json(*job.etaSeconds) : Json(nullptr);
  // Newer members, written only when they hold something: older readers never meet them.
  job_request_codec::write(job.request, job_request_codec::Keys::added, object);
  if (job.lastRun) {
    object["runReport"] = reportToJson(*job.lastRun);
  }
  return object;
}

// A wrong type where the reading rules demand one: reading stops at this job.
struct WrongType : std::runtime_error {
  using std::runtime_error::runtime_error;
};

QString toText(const Json& value) {
  return jsonValueText(value);
}

// Gives no value for a missing member, which lets callers tell it from a stored 0 or choose their
// own default. A fraction such as 1.5 throws.
std::optional<qint64> integer(const Json& object, const char* key) {
  const Json* value = jsonMember(object, key);
  if (!value) {
    return std::nullopt;
  }
  // The JSON parser stores non-negative integers as unsigned and negative ones as signed, and
  // is_number_integer is true for both; hence the two branches.
  if (value->is_number_integer() && !value->is_number_unsigned()) {
    return value->get<qint64>();
  }
  // 9223372036854775807 still fits and is returned; 9223372036854775808 would turn negative in the
  // cast, so it falls through to the throw.
  if (value->is_number_unsigned() &&
      value->get<quint64>() <= quint64(std::numeric_limits<qint64>::max())) {
    return qint64(value->get<quint64>());
  }
  throw WrongType(std::string(key) + " is not an integer");
}

// Whole numbers are accepted too, so a progress stored as 1 reads as 1.0.
double number(const Json& object, const char* key) {
  const Json* value = jsonMember(object, key);
  if (!value) {
    return 0.0;
  }
  if (!value->is_number()) {
    throw WrongType(std::string(key) + " is not a number");
  }
  return value->get<double>();
}

// The report of the job's latest run; none when it is missing or anything in it has the wrong
// type (a report only informs: it never stops the reading of the jobs).
std::optional<TransferRunReport> reportFromJson(const Json& job) {
  const Json* value = jsonMember(job, "runReport");
  if (!value || !value->is_object()) {
    return std::nullopt;
  }
  // WrongType has to be caught here: if it left this function, decode would stop at this job and
  // lose it and those after it.
  try {
    const Json& object = *value;
    TransferRunReport report;
    report.copiedFiles = integer(object, "copiedFiles").value_or(0);
    report.renamedFiles = integer(object, "renamedFiles").value_or(0);
    report.templateNamedFiles = integer(object, "templateNamedFiles").value_or(0);
    report.clipFolderFiles = integer(object, "clipFolderFiles").value_or(0);
    report.continuedFiles = integer(object, "continuedFiles").value_or(0);
    report.skippedFiles = integer(object, "skippedFiles").value_or(0);
    report.alreadyImportedFiles = integer(object, "alreadyImportedFiles").value_or(0);
    report.verifiedFiles = integer(object, "verifiedFiles").value_or(0);
    report.alreadyVerifiedFiles = integer(object, "alreadyVerifiedFiles").value_or(0);
    report.writtenBytes = integer(object, "writtenBytes").value_or(0);
    report.endedAtMs = integer(object, "endedAt").value_or(0);
    const Json* partial = jsonMember(object, "partialFiles");
    if (partial && partial->is_array()) {
      for (const Json& element : *partial) {
        if (!element.is_object()) {
          continue;
        }
        TransferRunReport::PartialFile file;
        file.target = jsonTextOr(element, "target", QString());
        file.source = jsonTextOr(element, "source", QString());
        file.writtenBytes = integer(element, "writtenBytes").value_or(0);
        file.sourceLength = integer(element, "sourceLength").value_or(0);
        // An entry without a target is left out alone, whereas a length of the wrong type above
        // discards the whole report.
        if (!file.target.isEmpty()) {
          report.partialFiles.append(file);
        }
      }
    }
    report.historyFailure = jsonTextOr(object, "historyFailure", QString());
    report.missingFiles = jsonTextList(object, "missingFiles");
    report.manifests = jsonTextList(object, "manifests");
    return report;
  } catch (const WrongType&) {
    return std::nullopt;
  }
}

TransferJob jobFromJson(const Json& object) {
  TransferJob job;
  job.id = jsonTextOr(object, "id", QString());
  job.request = job_request_codec::read(object);
  // jobToJson writes null for a job without a message, so this relies on jsonMember giving no
  // pointer for null; otherwise such a job would throw here. The reading of etaSeconds relies on
  // the same.
  if (const Json* message = jsonMember(object, "errorMessage")) {
    if (!message->is_string()) {
      throw WrongType("errorMessage is not a string");
    }
    job.errorMessage = toText(*message);
  }
  job.totalFiles = integer(object, "totalFiles").value_or(0);
  job.copiedFiles = integer(object, "copiedFiles").value_or(0);
  job.verifiedFiles = integer(object, "verifiedFiles").value_or(0);
  job.totalBytes = integer(object, "totalBytes").value_or(0);
  job.copiedBytes = integer(object, "copiedBytes").value_or(0);
  job.progress = number(object, "progress");
  job.speedBytesPerSec = number(object, "speedBytesPerSec");
  job.etaSeconds = integer(object, "etaSeconds");
  job.lastRun = reportFromJson(object);
  // Read before the status, because the reset below must be able to replace it.
  job.phase = jsonTextOr(object, "phase", phase::queued);
  job.status =
      transferStatusFromStoredName(jsonTextOr(object, "status", QString()), TransferStatus::queued);
  // Interrupted jobs come back queued and run again from their first file.
  if (job.status == TransferStatus::running || job.status == TransferStatus::paused) {
    // Only status and phase are reset; the counts, bytes and speed read above stay as stored.
    job.status = TransferStatus::queued;
    job.phase = phase::queued;
  }
  return job;
}

}  // namespace

QString localTimestamp(qint64 microsecondsSinceEpoch) {
  // Rounds down also before the epoch, so that extraUs stays within 0 to 999. For -1500 this gives
  // -2 ms and 500 µs; plain division would give -1 ms and -500 µs, which cannot be appended as
  // digits.
  const qint64 ms = microsecondsSinceEpoch >= 0 ? microsecondsSinceEpoch / 1000
                                                : -((-microsecondsSinceEpoch + 999) / 1000);
  const qint64 extraUs = microsecondsSinceEpoch - ms * 1000;
  QString text =
      QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  if (extraUs != 0) {
    // Padded to three digits, since they continue the milliseconds: 1000042 µs ends in ".000"
    // followed by "042".
    text += QStringLiteral("%1").arg(extraUs, 3, 10, QChar(u'0'));
  }
  return text;
}

// Every pointer in the list must be set, as each is dereferenced directly.
QByteArray encode(const QList<std::shared_ptr<TransferJob>>& jobs, qint64 nowMicroseconds) {
  Json root = Json::object();
  root["version"] = 3;
  root["savedAt"] = utf8(localTimestamp(nowMicroseconds));
  Json list = Json::array();
  for (const auto& job : jobs) {
    list.push_back(jobToJson(*job));
  }
  root["jobs"] = std::move(list);
  return QByteArray::fromStdString(root.dump());
}

Decoded decode(const QByteArray& content) {
  Decoded decoded;
  std::optional<Json> parsed = parseJsonDocument(content);
  if (!parsed) {
    decoded.outcome = Decoded::Outcome::unreadable;
    decoded.error = QStringLiteral("not JSON");
    return decoded;
  }
  const Json& root = *parsed;
  // Only an object is searched for the key; any other root takes end() and is turned away by the
  // check below.
  const auto jobs = root.is_object() ? root.find("jobs") : root.end();
  if (!root.is_object() || jobs == root.end() || !jobs->is_array()) {
    decoded.outcome = Decoded::Outcome::notAJobList;
    decoded.error = QStringLiteral("no job list");
    return decoded;
  }
  for (const Json& element : *jobs) {
    if (!element.is_object()) {
      continue;
    }
    // A job is appended only after it was read whole, so a failure in the third element leaves at
    // most the first two in the result.
    try {
      TransferJob job = jobFromJson(element);
      // A job dropped here does not change the outcome, which can still be complete.
      if (!job.id.isEmpty() && !job.request.source.isEmpty() &&
          !job.request.destination.isEmpty()) {
        decoded.jobs.append(std::move(job));
      }
    } catch (const std::exception& error) {
      // Catches more than WrongType: any standard exception raised while a job is read, its
      // request included, ends the reading the same way.
      decoded.outcome = Decoded::Outcome::stopped;
      decoded.error = QString::fromUtf8(error.what());
      return decoded;
    }
  }
  // An empty job array also ends here, with no jobs and no error.
  decoded.outcome = Decoded::Outcome::complete;
  return decoded;
}

}  // namespace corvanta::transfer_state
