/*
 * Checks that a function reached through a loaded module works, and that a missing module and a
 * missing function give different messages.
 */
#include "platform/modules/program_module.h"
#include "platform/crypto/crypto.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace corvanta {
namespace {

TEST(ProgramModule, ModulesLoadAtFirstUseAndWhatIsMissingIsNamed) {
  // The digest of "abc" (FIPS 180-2), fed in two pieces, through the crypto module.
  crypto::Sha256 digest;
  digest.add("a", 1);
  digest.add("bc", 2);
  EXPECT_EQ(digest.finish().toHex(),
            QByteArray("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

  // Returns an empty text when nothing is thrown; the searches below then find nothing and the
  // test fails.
  const auto messageOf = [](const char* module, const char* name) -> std::string {
    try {
      program_module::function(module, name);
    } catch (const std::runtime_error& error) {
      return error.what();
    }
    return {};
  };
  EXPECT_NE(messageOf("corvanta-none", "anything").find("corvanta-none cannot be loaded"),
            std::string::npos);
  // The digest above already used this module, so only the function lookup can fail.
  EXPECT_NE(messageOf("corvanta-crypto", "no_such_function").find("no function no_such_function"),
            std::string::npos);
}

}  // namespace
}  // namespace corvanta
