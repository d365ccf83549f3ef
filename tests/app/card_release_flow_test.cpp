// The card dialog's word on formatting and its "Eject": the verdict beside the counts, for the
// selected preset's required drives, and the eject through the shell's ejector (a fake here),
// refused while an import of the card is under way.

#include "app/card_import_flow.h"
#include "services/cards/sd_card_watcher.h"
#include "services/presets/preset_store.h"
#include "services/transfer/transfer_engine.h"
#include "support/app_fixture.h"
#include "support/run_task.h"
#include "ui/card_import/card_detected_dialog.h"
#include "ui/widgets/toast.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::waitUntil;
using test::writeFile;

class ListedRoots final : public MediaRootLister {
public:
  explicit ListedRoots(std::shared_ptr<QStringList> roots) : m_roots(std::move(roots)) {}
  QCoro::Task<QStringList> listMediaRoots() override { co_return *m_roots; }

private:
  std::shared_ptr<QStringList> m_roots;
};

// "One" keeps a single copy; "Twice" has no backup but asks for two drives.
const char* const presetsJson = R"({"selectedPresetId":"one","presets":[
  {"id":"one","name":"One","baseDestinationPath":"%1","destinationSubfolderTemplate":"One"},
  {"id":"twice","name":"Twice","baseDestinationPath":"%1","destinationSubfolderTemplate":"Two",
   "requiredCopies":2}]})";

class CardReleaseFlowTest : public test::AppFixture {
protected:
  void SetUp() override {
    AppFixture::SetUp();
    pictures = m_root.filePath(QStringLiteral("Pictures"));
    writeFile(dataFolder() + QStringLiteral("/presets.json"),
              QString::fromUtf8(presetsJson).arg(pictures).toUtf8());
    writeSettings(R"({"hasSeenOnboarding":true})");
    ShellServices services = m_fakes.services(dataFolder());
    services.makeMediaRootLister = [roots = m_roots] {
      return std::make_unique<ListedRoots>(roots);
    };
    const StartupOptions options = StartupOptions::read({QStringLiteral("corvanta")}, dataFolder());
    m_app = std::make_unique<MyApp>(options, std::move(services));
    m_app->start();
    finishStartup();
    ASSERT_TRUE(waitUntil([this] { return m_app->presets().isLoaded(); }));
    card = m_root.filePath(QStringLiteral("media/EOS_DIGITAL"));
    writeFile(card + QStringLiteral("/DCIM/IMG_0001.JPG"), "first");
    writeFile(card + QStringLiteral("/DCIM/IMG_0002.JPG"), "second");
  }

  void insert() {
    *m_roots << card;
    test::runTask(shell().cardWatcher().poll());
    ASSERT_TRUE(waitUntil([this] { return dialog() != nullptr; }));
  }

  bool verdictIs(const char* text) {
    return waitUntil([&] { return dialog()->verdictLine()->text() == QString::fromUtf8(text); });
  }

  // Imports the card, verified, and waits for the job's end.
  void importVerified() {
    JobRequest request{.source = card, .destination = pictures + QStringLiteral("/Copy")};
    request.verifyCopies = true;
    const QString id = engine().addJob(request, true);
    ASSERT_TRUE(waitUntil(
        [&] { return engine().jobWithId(id)->status == TransferStatus::completed; }, 10000));
  }

  CardDetectedDialog* dialog() { return shell().cardImport().dialog(); }
  TransferEngine& engine() { return m_app->engine(); }

  QString pictures;
  QString card;
  std::shared_ptr<QStringList> m_roots = std::make_shared<QStringList>();
};

TEST_F(CardReleaseFlowTest, TheVerdictFollowsTheImportsAndThePresetsRequiredDrives) {
  insert();
  EXPECT_TRUE(verdictIs("Not safe to format: 2 files have no verified copy"))
      << dialog()->verdictLine()->text().toStdString();
  EXPECT_TRUE(dialog()->verdictLine()->isVisible());

  // A verified import of the card, ended while the dialog is open, is taken at once.
  importVerified();
  EXPECT_TRUE(verdictIs("Safe to format: all 2 files are verified on 1 drive"))
      << dialog()->verdictLine()->text().toStdString();
  // A preset that asks for two drives finds them short.
  const int twice = dialog()->presetList()->findText(QStringLiteral("Twice"));
  dialog()->presetList()->setCurrentIndex(twice);
  Q_EMIT dialog()->presetList()->activated(twice);
  EXPECT_TRUE(verdictIs("All 2 files are verified, on 1 drive only"))
      << dialog()->verdictLine()->text().toStdString();

  // A photo taken since: not safe again, counted when the card comes back.
  dialog()->ignoreButton()->click();
  ASSERT_TRUE(waitUntil([this] { return dialog() == nullptr; }));
  m_roots->clear();
  test::runTask(shell().cardWatcher().poll());
  writeFile(card + QStringLiteral("/DCIM/IMG_0003.JPG"), "third");
  insert();
  EXPECT_TRUE(verdictIs("Not safe to format: 1 file has no verified copy"))
      << dialog()->verdictLine()->text().toStdString();
}

TEST_F(CardReleaseFlowTest, EjectLetsTheCardGoOrSaysWhyItStays) {
  insert();
  QPushButton* eject = dialog()->ejectButton();
  EXPECT_TRUE(eject->isVisible());
  EXPECT_EQ(eject->accessibleName(), QStringLiteral("Eject EOS_DIGITAL"));

  // Busy: the dialog stays, with the reason.
  const QString busy =
      QStringLiteral("EOS_DIGITAL is busy: close the programs using it, then eject again");
  m_fakes.ejector->failure = busy;
  eject->click();
  ASSERT_TRUE(waitUntil([&] { return dialog()->ejectFailure()->isVisible(); }));
  EXPECT_EQ(dialog()->ejectFailure()->text(), busy);
  dialog()->ejectFailure()->clear();
  EXPECT_TRUE(eject->isEnabled());

  // While an import of the card is under way (here held in the middle): refused, not asked.
  m_fakes.ejector->failure.reset();
  writeFile(card + QStringLiteral("/DCIM/BIG.MOV"), QByteArray(64 << 20, 'x'));
  const QString id = engine().addJob(
      JobRequest{.source = card, .destination = pictures + QStringLiteral("/Held")}, true);
  ASSERT_TRUE(waitUntil([&] { return engine().jobWithId(id)->status == TransferStatus::running; }));
  engine().pauseJob(id);
  ASSERT_TRUE(waitUntil([&] { return engine().jobWithId(id)->status == TransferStatus::paused; }));
  eject->click();
  waitUntil([&] { return dialog() == nullptr || dialog()->ejectFailure()->isVisible(); });
  ASSERT_NE(dialog(), nullptr) << "ejected during the import";
  EXPECT_EQ(dialog()->ejectFailure()->text(), QStringLiteral("EOS_DIGITAL is in use by an import"));
  EXPECT_TRUE(m_fakes.ejector->ejected.isEmpty());

  // Once the job is cancelled, the card goes: the dialog closes and says so.
  engine().cancelJob(id);
  ASSERT_TRUE(
      waitUntil([&] { return engine().jobWithId(id)->status == TransferStatus::cancelled; }));
  eject->click();
  ASSERT_TRUE(waitUntil([this] { return dialog() == nullptr; }));
  EXPECT_EQ(m_fakes.ejector->ejected, QStringList{card + QStringLiteral("|EOS_DIGITAL")});
  EXPECT_TRUE(shell().toast()->isVisible());
  EXPECT_EQ(shell().toast()->text(), QStringLiteral("EOS_DIGITAL can be removed"));
  // The queue's look at the history after the cancelled job ends before the app does.
  ASSERT_TRUE(waitUntil([this] { return !engine().isRunnerActive(); }));
  test::spin(300);
}

}  // namespace
}  // namespace corvanta
