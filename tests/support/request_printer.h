#pragma once

// Readable GoogleTest output for job requests: their keys as the state file writes them.

#include "services/transfer/job_request_codec.h"

#include <ostream>

namespace corvanta {

inline void PrintTo(const JobRequest& request, std::ostream* os) {
  nlohmann::ordered_json object = nlohmann::ordered_json::object();
  job_request_codec::write(request, job_request_codec::Keys::first, object);
  job_request_codec::write(request, job_request_codec::Keys::added, object);
  *os << object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace corvanta
