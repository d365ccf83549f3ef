// A history row's "Open destination", as the shell carries it out.

#include "screens/home_screen.h"
#include "support/app_fixture.h"
#include "ui/widgets/toast.h"

#include <QDir>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::waitUntil;

// The shell runs for real, while the fakes stand in for the desktop's file manager.
class OpenFolderTest : public test::AppFixture {};

TEST_F(OpenFolderTest, AnExistingFolderGoesToTheFileManagerAndAMissingOneIsSaidSo) {
  startSeenApp();
  const QString photos = m_root.filePath(QStringLiteral("Photos"));
  ASSERT_TRUE(QDir().mkpath(photos));
  Q_EMIT shell().homeScreen()->openFolderRequested(photos);
  // Polling lets the shell open the folder on a later turn of the event loop.
  ASSERT_TRUE(waitUntil([this] { return !m_fakes.openedFolders.isEmpty(); }));
  EXPECT_EQ(m_fakes.openedFolders, QStringList{photos});

  // This folder is named but not created, which makes it the missing one.
  const QString gone = m_root.filePath(QStringLiteral("Gone"));
  Q_EMIT shell().homeScreen()->openFolderRequested(gone);
  ASSERT_TRUE(waitUntil([this] { return shell().toast()->isVisible(); }));
  EXPECT_EQ(shell().toast()->text(), gone + QStringLiteral(" no longer exists."));
  // The count is still one from the first half, so the missing path was not handed on.
  EXPECT_EQ(m_fakes.openedFolders.size(), 1);
}

}  // namespace
}  // namespace corvanta
