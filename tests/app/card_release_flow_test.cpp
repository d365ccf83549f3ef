// The card dialog's word on formatting and its "Eject": the verdict beside the counts, for the
// selected preset's required drives, and the eject through the shell's ejector (a fake here),
// refused while an import of the card is under way. The same on the history's row of the newest
// import from a card still mounted.

#include "app/card_import_flow.h"
#include "screens/home_screen.h"
#include "services/cards/sd_card_watcher.h"
#include "services/presets/preset_store.h"
#include "services/transfer/transfer_engine.h"
#include "support/app_fixture.h"
#include "support/run_task.h"
#include "ui/card_import/card_detected_dialog.h"
#include "ui/queue/history_delegate.h"
#include "ui/queue/transfer_queue_panel.h"
#include "ui/widgets/toast.h"

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

using test::waitUntil;
using test::writeFile;

class ListedRoots final : public MediaRootLister {
public:
  explicit ListedRoots(std::shared_ptr<QStringList> roots) : m_roots(std::move(roots)) {}
  QCoro::Task<QStringList> listMediaRoots() override {
    // A copy: `co_return *m_roots` would take QCoro's forwarding overload, which moves from it.
    const QStringList roots = *m_roots;
    co_return roots;
  }
  // Every listed root is a card.
  QCoro::Task<QStringList> removableRoots(const QStringList& roots) override { co_return roots; }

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

  // Imports the card with the options given and waits for the job's end.
  QString import(JobRequest request) {
    request.source = card;
    const QString id = engine().addJob(request, true);
    EXPECT_TRUE(waitUntil([&] { return isFinished(engine().jobWithId(id)->status); }, 10000));
    return id;
  }

  TransferQueuePanel& panel() { return *shell().homeScreen()->queuePanel(); }
  std::optional<HistoryModel::Row> row(const QString& id) {
    for (const HistoryModel::Row& shown : panel().historyModel()->rows()) {
      if (shown.id == id) {
        return shown;
      }
    }
    return std::nullopt;
  }
  // Waits for the row of the job to say `text` of its card ("" for no verdict at all).
  testing::AssertionResult rowSays(const QString& id, const char* text) {
    const bool said = waitUntil([&] {
      const auto shown = row(id);
      return shown && HistoryModel::verdictLine(*shown) == QString::fromUtf8(text);
    });
    if (said) {
      return testing::AssertionSuccess();
    }
    const auto shown = row(id);
    return testing::AssertionFailure()
           << "the row says \""
           << (shown ? HistoryModel::verdictLine(*shown) : "no row").toStdString() << "\"";
  }
  // Clicks the row's "Eject" as the pointer does.
  void clickEject(const QString& id) {
    QListView* view = panel().historyView();
    const auto* delegate = static_cast<HistoryDelegate*>(view->itemDelegate());
    const QList<HistoryModel::Row>& rows = panel().historyModel()->rows();
    for (int i = 0; i < rows.size(); ++i) {
      if (rows[i].id == id) {
        const QRect rect = view->visualRect(panel().historyModel()->index(i));
        const QPoint at =
            delegate->actionRect(rows[i], view->font(), rect, HistoryModel::Action::eject).center();
        ASSERT_TRUE(rect.contains(at)) << "no Eject on the row";
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        return;
      }
    }
    FAIL() << "no row for the job";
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

TEST_F(CardReleaseFlowTest, TheDialogListsTheFilesThatAreNotSafeOnRequest) {
  JobRequest request{.destination = pictures + QStringLiteral("/Copy")};
  request.verifyCopies = true;
  import(request);
  writeFile(card + QStringLiteral("/DCIM/IMG_0002.JPG"), "second, edited");
  writeFile(card + QStringLiteral("/DCIM/IMG_0003.JPG"), "third");
  insert();
  ASSERT_TRUE(
      verdictIs("Not safe to format: 1 file has no verified copy and 1 file changed "
                "since it was imported"))
      << dialog()->verdictLine()->text().toStdString();
  QPushButton* show = dialog()->unsafeFilesButton();
  QListWidget* list = dialog()->unsafeFilesList();
  ASSERT_TRUE(waitUntil([&] { return show->isVisible(); }));
  EXPECT_FALSE(list->isVisible());
  show->click();
  ASSERT_TRUE(list->isVisible());
  QStringList shown;
  for (int i = 0; i < list->count(); ++i) {
    shown.append(list->item(i)->text());
  }
  EXPECT_EQ(shown, (QStringList{"DCIM/IMG_0003.JPG",
                                "DCIM/IMG_0002.JPG (changed since it was imported)"}));
  EXPECT_EQ(show->accessibleName(), QStringLiteral("Hide the files that are not safe"));
  show->click();
  EXPECT_FALSE(list->isVisible());

  // Once every file is safe again, there is nothing to list.
  import(request);
  ASSERT_TRUE(verdictIs("Safe to format: all 3 files are verified on 1 drive"))
      << dialog()->verdictLine()->text().toStdString();
  EXPECT_FALSE(show->isVisible());
}

TEST_F(CardReleaseFlowTest, TheTrayOffersToEjectEachCardMounted) {
  const auto entries = [this] {
    QStringList labels;
    for (const Tray::MenuItem& item : m_fakes.tray->menu) {
      labels.append(item.isSeparator() ? QStringLiteral("-") : item.label);
    }
    return labels;
  };
  const QStringList plain{"Show Corvanta", "Hide to Tray", "-", "Quit"};
  EXPECT_EQ(entries(), plain);
  insert();
  dialog()->ignoreButton()->click();
  const QStringList withCard{"Show Corvanta", "Hide to Tray", "-", "Eject EOS_DIGITAL", "-",
                             "Quit"};
  ASSERT_TRUE(waitUntil([&] { return entries() == withCard; }))
      << entries().join('|').toStdString();

  // Busy: said in the window's toast, the entry stays.
  const QString busy =
      QStringLiteral("EOS_DIGITAL is busy: close the programs using it, then eject again");
  m_fakes.ejector->failure = busy;
  m_fakes.liveTray->click(QStringLiteral("eject:") + card);
  ASSERT_TRUE(waitUntil([&] { return shell().toast()->text() == busy; }));
  EXPECT_EQ(entries(), withCard);

  // With the window hidden, the end is a notification; the entry goes with the card.
  m_fakes.ejector->failure.reset();
  shell().hideWindow();
  m_fakes.liveTray->click(QStringLiteral("eject:") + card);
  ASSERT_TRUE(waitUntil([&] { return !m_fakes.tray->messages.isEmpty(); }));
  EXPECT_EQ(m_fakes.tray->messages.last().second, QStringLiteral("EOS_DIGITAL can be removed"));
  EXPECT_EQ(m_fakes.ejector->ejected, QStringList{card + QStringLiteral("|EOS_DIGITAL")});
  EXPECT_EQ(entries(), plain);
}

TEST_F(CardReleaseFlowTest, ACardIsEjectedWhenItsCompleteImportAskedAndNothingElseReadsIt) {
  insert();
  dialog()->ignoreButton()->click();
  shell().hideWindow();
  const QString destination = pictures + QStringLiteral("/Copy");
  JobRequest request{.source = card, .destination = destination};
  request.verifyCopies = true;
  request.ejectWhenDone = true;

  // Another import of the card waits in the queue: the card stays for it.
  const QString first = engine().addJob(request, true);
  const QString second = engine().addJob(
      JobRequest{.source = card, .destination = pictures + QStringLiteral("/Second")}, false);
  ASSERT_TRUE(waitUntil(
      [&] { return engine().jobWithId(second)->status == TransferStatus::completed; }, 10000));
  ASSERT_TRUE(waitUntil([&] { return m_fakes.tray->messages.size() >= 1; }));
  test::spin(200);
  EXPECT_EQ(engine().jobWithId(first)->status, TransferStatus::completed);
  EXPECT_TRUE(m_fakes.ejector->ejected.isEmpty());
  EXPECT_EQ(m_fakes.tray->messages.first().second,
            QStringLiteral("Imported 2 files to %1").arg(destination));

  // Alone, verified: the card goes, and the word says so.
  m_fakes.tray->messages.clear();
  engine().addJob(request, true);
  ASSERT_TRUE(waitUntil([&] { return !m_fakes.tray->messages.isEmpty(); }, 10000));
  EXPECT_EQ(m_fakes.ejector->ejected, QStringList{card + QStringLiteral("|EOS_DIGITAL")});
  EXPECT_EQ(m_fakes.tray->messages.last().second,
            QStringLiteral("Imported 2 files to %1. EOS_DIGITAL can be removed").arg(destination));
}

TEST_F(CardReleaseFlowTest, TheNewestRowOfAMountedCardSaysWhetherItMayBeFormatted) {
  insert();
  dialog()->ignoreButton()->click();
  const QString destination = pictures + QStringLiteral("/Copy");
  const QString unverified = import(JobRequest{.destination = destination});
  EXPECT_TRUE(rowSays(unverified, "Not safe to format: 2 files have no verified copy"));

  // A verified import takes the word; the older row says nothing more of the card.
  JobRequest verifiedRequest{.destination = destination};
  verifiedRequest.verifyCopies = true;
  const QString verified = import(verifiedRequest);
  EXPECT_TRUE(rowSays(verified, "Safe to format: all 2 files are verified on 1 drive"));
  EXPECT_TRUE(rowSays(unverified, ""));
  EXPECT_EQ(HistoryModel::actions(*row(unverified)),
            QList<HistoryModel::Action>{HistoryModel::Action::openDestination});

  // The job's own preset asked for two drives (its request carries the choice).
  JobRequest twiceRequest = verifiedRequest;
  twiceRequest.requiredCopies = 2;
  const QString twice = import(twiceRequest);
  EXPECT_TRUE(rowSays(twice, "All 2 files are verified, on 1 drive only"));

  // A photo taken since, seen when the card is looked at again (it came back, say).
  writeFile(card + QStringLiteral("/DCIM/IMG_0003.JPG"), "third");
  panel().lookAtCards();
  EXPECT_TRUE(rowSays(twice, "Not safe to format: 1 file has no verified copy"));

  // The card gone: no word, no Eject.
  m_roots->clear();
  test::runTask(shell().cardWatcher().poll());
  EXPECT_TRUE(rowSays(twice, ""));
  EXPECT_TRUE(row(twice)->cardRoot.isEmpty());
}

TEST_F(CardReleaseFlowTest, TheRowsEjectShowsWhyTheCardStaysOrLetsItGo) {
  insert();
  dialog()->ignoreButton()->click();
  const QString done = import(JobRequest{.destination = pictures + QStringLiteral("/Copy")});
  ASSERT_TRUE(waitUntil([&] { return row(done) && !row(done)->cardRoot.isEmpty(); }));
  if (!panel().historyExpanded()) {
    panel().toggleHistory();
  }
  ASSERT_TRUE(waitUntil([&] { return panel().historyView()->isVisible(); }));

  // Busy: the row says so, in its own words.
  const QString busy =
      QStringLiteral("EOS_DIGITAL is busy: close the programs using it, then eject again");
  m_fakes.ejector->failure = busy;
  clickEject(done);
  ASSERT_TRUE(waitUntil([&] { return !row(done)->ejectFailure.isEmpty(); }));
  EXPECT_EQ(row(done)->ejectFailure, busy);
  m_fakes.ejector->failure.reset();

  // While another import of the card is held in the middle: refused, the ejector not asked.
  writeFile(card + QStringLiteral("/DCIM/BIG.MOV"), QByteArray(64 << 20, 'x'));
  const QString held = engine().addJob(
      JobRequest{.source = card, .destination = pictures + QStringLiteral("/Held")}, true);
  ASSERT_TRUE(
      waitUntil([&] { return engine().jobWithId(held)->status == TransferStatus::running; }));
  engine().pauseJob(held);
  ASSERT_TRUE(
      waitUntil([&] { return engine().jobWithId(held)->status == TransferStatus::paused; }));
  clickEject(done);
  ASSERT_TRUE(waitUntil([&] {
    return row(done)->ejectFailure == QStringLiteral("EOS_DIGITAL is in use by an import");
  })) << row(done)->ejectFailure.toStdString();
  EXPECT_TRUE(m_fakes.ejector->ejected.isEmpty());

  // Once it is cancelled, the newest row (the cancelled job's) lets the card go.
  engine().cancelJob(held);
  ASSERT_TRUE(
      waitUntil([&] { return engine().jobWithId(held)->status == TransferStatus::cancelled; }));
  ASSERT_TRUE(waitUntil([&] { return row(held) && !row(held)->cardRoot.isEmpty(); }));
  clickEject(held);
  ASSERT_TRUE(waitUntil([&] { return !m_fakes.ejector->ejected.isEmpty(); }));
  EXPECT_EQ(m_fakes.ejector->ejected, QStringList{card + QStringLiteral("|EOS_DIGITAL")});
  ASSERT_TRUE(waitUntil([&] { return shell().toast()->isVisible(); }));
  EXPECT_EQ(shell().toast()->text(), QStringLiteral("EOS_DIGITAL can be removed"));
  EXPECT_TRUE(row(held)->cardRoot.isEmpty());
  EXPECT_TRUE(row(done)->cardRoot.isEmpty());
  ASSERT_TRUE(waitUntil([this] { return !engine().isRunnerActive(); }));
  test::spin(300);
}

}  // namespace
}  // namespace corvanta
