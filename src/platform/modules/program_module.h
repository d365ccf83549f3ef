#pragma once

#include <QString>

// The program's own modules: shared libraries loaded when first used, so that the large libraries
// behind them (exiv2 for capture dates, OpenSSL for digests and signatures) cost the start-up
// nothing. A module stays loaded once it is. Thread-safe.
namespace corvanta::program_module {

// The modules' folder: $CORVANTA_MODULE_DIR when set, else the program's installed layout.
QString folder();

// The function `name` of the module `module` ("corvanta-crypto"), loaded now if it is not yet.
// Throws std::runtime_error, saying what is missing, when the module or the function cannot be
// found.
void* function(const char* module, const char* name);

// The function as its own type.
template <typename Function>
Function* functionOf(const char* module, const char* name) {
  return reinterpret_cast<Function*>(function(module, name));
}

}  // namespace corvanta::program_module
