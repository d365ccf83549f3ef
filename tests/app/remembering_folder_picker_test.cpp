// The folder picker as the app opens it: each tile at the folder last chosen for it, remembered
// across runs, with the removable volumes the card watcher sees in the sidebar (those the system
// names removable, wherever they are mounted).
#include "app/remembering_folder_picker.h"
#include "screens/home_screen.h"
#include "services/cards/sd_card_watcher.h"
#include "support/app_fixture.h"
#include "ui/transfer_card/path_tile.h"
#include "ui/transfer_card/transfer_card.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

// The system's volumes, an internal disk mounted under /mnt, and two cards: one where the desktop
// mounts them, one where the user did. The system says which are removable.
class FixedMediaRoots final : public MediaRootLister {
public:
  QCoro::Task<QStringList> listMediaRoots() override {
    co_return QStringList{QStringLiteral("/"), QStringLiteral("/boot"),
                          QStringLiteral("/media/ana/EOS_DIGITAL"), QStringLiteral("/mnt/data"),
                          QStringLiteral("/srv/cards/NIKON D850")};
  }
  QCoro::Task<QStringList> removableRoots(const QStringList& roots) override {
    QStringList removable;
    for (const QString& root : roots) {
      if (root.contains(QStringLiteral("EOS")) || root.contains(QStringLiteral("NIKON"))) {
        removable.append(root);
      }
    }
    co_return removable;
  }
};

class RememberingFolderPickerTest : public test::AppFixture {
protected:
  void startWithVolumes() {
    if (!QFile::exists(settingsPath())) {
      writeSettings(R"({"hasSeenOnboarding":true})");
    }
    ShellServices services = m_fakes.services(dataFolder());
    services.makeMediaRootLister = [] { return std::make_unique<FixedMediaRoots>(); };
    m_app = std::make_unique<MyApp>(
        StartupOptions::read({QStringLiteral("corvanta")}, dataFolder()), std::move(services));
    m_app->start();
    finishStartup();
    ASSERT_TRUE(test::waitUntil([this] { return !shell().cardWatcher().knownRoots().isEmpty(); }));
  }

  // Clicks the tile and waits until the picker has answered.
  FolderPickerRequest pick(PathTile* tile, const QString& answer) {
    const int opened = m_fakes.folderPicker->opened;
    m_fakes.folderPicker->answers.push_back(answer);
    QTest::mouseClick(tile, Qt::LeftButton);
    EXPECT_TRUE(test::waitUntil([&] { return m_fakes.folderPicker->opened == opened + 1; }));
    test::spin(20);
    return m_fakes.folderPicker->requests.value(opened);
  }

  TransferCard& card() { return *shell().homeScreen()->transferCard(); }
};

TEST_F(RememberingFolderPickerTest, EachTileOpensWhereItWasLastLeftAcrossRuns) {
  const QString onCard = QStringLiteral("/media/ana/EOS_DIGITAL/DCIM");
  const QString pictures = QStringLiteral("/home/ana/Pictures/Imports");
  startWithVolumes();
  const FolderPickerRequest firstSource = pick(card().sourceTile(), onCard);
  EXPECT_EQ(firstSource.purpose, u"source");
  EXPECT_EQ(firstSource.startFolder, QString());
  EXPECT_EQ(firstSource.volumes, (QStringList{QStringLiteral("/media/ana/EOS_DIGITAL"),
                                              QStringLiteral("/srv/cards/NIKON D850")}));
  const FolderPickerRequest firstDestination = pick(card().destinationTile(), pictures);
  EXPECT_EQ(firstDestination.purpose, u"destination");
  EXPECT_EQ(firstDestination.startFolder, QString());
  EXPECT_EQ(card().source(), onCard);
  EXPECT_EQ(card().destination(), pictures);

  // Another run of the app: each tile starts at its own last folder.
  closeApp();
  EXPECT_TRUE(test::readFile(settingsPath()).contains(R"("lastFolders":{)")) << "not saved";
  m_fakes.folderPicker->requests.clear();
  m_fakes.folderPicker->opened = 0;
  startWithVolumes();
  EXPECT_EQ(pick(card().sourceTile(), onCard).startFolder, onCard);
  EXPECT_EQ(pick(card().destinationTile(), pictures).startFolder, pictures);

  // A cancelled picker leaves the remembered folder as it was.
  m_fakes.folderPicker->answers.push_back(std::nullopt);
  QTest::mouseClick(card().sourceTile(), Qt::LeftButton);
  ASSERT_TRUE(test::waitUntil([this] { return m_fakes.folderPicker->opened == 3; }));
  EXPECT_EQ(shell().settings().lastFolders.value(QStringLiteral("source")), onCard);
}

}  // namespace
}  // namespace corvanta
