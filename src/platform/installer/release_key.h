#pragma once

// What every side of an update trusts, in plain C++ so that the privileged installer launcher,
// which links neither Qt nor the program's core, reads the very same values.
namespace corvanta {

// The public half of the key that signs our installers (Ed25519, PEM). An installer's SHA-256
// digest carries the detached signature, as 64 raw bytes published beside it with ".sig" added.
inline constexpr char releasePublicKeyPem[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MCowBQYDK2VwAyEAYfAvcDgPAtStvvPsf2BIWjJgXjZkQDMjVKFiplU52UM=\n"
    "-----END PUBLIC KEY-----\n";

// The size of an Ed25519 signature.
inline constexpr long long releaseSignatureBytes = 64;

// The most an installer may hold when its manifest gives no size (2 GiB): a download past it is
// stopped and fails, and the privileged side copies no more than this either.
inline constexpr long long maxInstallerBytes = 2LL * 1024 * 1024 * 1024;

}  // namespace corvanta
