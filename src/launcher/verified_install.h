#pragma once

// The privileged side of an update: what corvanta-installer-launcher does when pkexec runs it as
// root with --install PACKAGE.
namespace corvanta::launcher {

// Exit statuses of installVerified() besides the installer's own.
inline constexpr int installUsageStatus = 2;
// The package could not be read or copied: nothing was installed.
inline constexpr int installCopyFailedStatus = 1;
// The copy's signature does not match the built-in key: nothing was installed.
inline constexpr int installRefusedStatus = 3;
// The installer (apt-get for a Debian package) could not be started.
inline constexpr int installNotStartedStatus = 127;

// Copies the package, and the signature beside it at PACKAGE + ".sig", into a new folder only
// root can enter ("corvanta-update-XXXXXX" under /var/cache), never following a link, checks that
// the copy's SHA-256 digest carries an Ed25519 signature of the built-in release key, and only
// then installs the copy: a Debian package with `apt-get install -y --reinstall COPY`, anything
// else by running the copy itself. Waits for the installer, removes the copy and gives the
// installer's exit status, or one of the statuses above.
//
// Outside pkexec (no PKEXEC_UID in the environment), so that tests can run this side as their own
// user, CORVANTA_INSTALLER_PRIVATE_BASE names another folder for the copy and
// CORVANTA_INSTALLER_PUBLIC_KEY another key (PEM text); pkexec starts its program with neither.
int installVerified(const char* packagePath);

}  // namespace corvanta::launcher
