// History rows say when a job ended and how much it did, open a detail line with the counts and
// "Open destination", and list the command line's imports of the shared import history among the
// app's own: the real panel offscreen, over a real engine and the real corvanta-cli.

#include "services/transfer/transfer_engine.h"
#include "support/cli_process.h"
#include "support/files.h"
#include "support/run_task.h"
#include "support/shell_fakes.h"
#include "support/wait.h"
#include "ui/queue/history_delegate.h"
#include "ui/queue/history_model.h"
#include "ui/queue/transfer_queue_panel.h"

#include <QDateTime>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace corvanta {
namespace {

using test::waitUntil;
using test::writeFile;

// 4 January 2027, 14:32 local time.
const qint64 endedAt = QDateTime(QDate(2027, 1, 4), QTime(14, 32)).toMSecsSinceEpoch();

class HistoryRowsTest : public ::testing::Test {
protected:
  void TearDown() override {
    m_panel.reset();
    if (m_engine) {
      test::runTask(m_engine->close());
    }
  }

  // The app's engine over the data folder (its state file holds `jobs`) and its import history.
  TransferEngine& engine(const QString& jobs) {
    writeFile(dataFolder() + QStringLiteral("/transfer_state.json"),
              QStringLiteral(R"({"version":3,"jobs":[%1]})").arg(jobs).toUtf8());
    m_engine = std::make_unique<TransferEngine>(TransferEngine::Options{
        dataFolder() + QStringLiteral("/transfer_state.json"), &Clock::system(),
        dataFolder() + QStringLiteral("/import_history.sqlite3")});
    EXPECT_TRUE(waitUntil([this] { return m_engine->isLoaded(); }));
    return *m_engine;
  }

  TransferQueuePanel& panel() {
    if (!m_panel) {
      m_panel = std::make_unique<TransferQueuePanel>(*m_engine, m_confirmation);
      m_panel->resize(700, 900);
      m_panel->show();
      m_panel->toggleHistory();
    }
    return *m_panel;
  }

  QString dataFolder() const { return m_root.filePath(QStringLiteral("Corvanta")); }
  QString rowText(int row) {
    return panel().historyModel()->index(row).data(Qt::AccessibleTextRole).toString();
  }
  QStringList ids() {
    QStringList list;
    for (const HistoryModel::Row& row : panel().historyModel()->rows()) {
      list << row.id;
    }
    return list;
  }

  QTemporaryDir m_root;
  std::unique_ptr<TransferEngine> m_engine;
  std::shared_ptr<test::FakeConfirmation> m_confirmation =
      std::make_shared<test::FakeConfirmation>();
  std::unique_ptr<TransferQueuePanel> m_panel;
};

TEST_F(HistoryRowsTest, ARowSaysWhenAndHowMuchAndOpensItsCounts) {
  engine(QStringLiteral(
             R"({"id":"1700000000002","source":"/media/ana/EOS_DIGITAL/DCIM","destination":)"
             R"("/home/ana/Pictures","status":"completed","copiedFiles":412,"totalFiles":412,)"
             R"("copiedBytes":3900000000,"totalBytes":3900000000,"runReport":{"copiedFiles":300,)"
             R"("skippedFiles":90,"renamedFiles":12,"alreadyImportedFiles":10,"endedAt":%1}},)"
             R"({"id":"1700000000001","source":"/media/ana/SD/DCIM","destination":"/home/ana/X",)"
             R"("status":"failed","errorMessage":"Disk full","copiedFiles":187,"totalFiles":412,)"
             R"("copiedBytes":1200000000,"totalBytes":3900000000,"runReport":{"copiedFiles":187,)"
             R"("manifests":["/home/ana/X/Corvanta-manifest-2027-01-04_133200.sha256",)"
             R"("/home/ana/X/Corvanta-report-2027-01-04_133200.pdf"]}})")
             .arg(endedAt));
  EXPECT_EQ(rowText(0).section(QStringLiteral(", to "), 0, 0),
            QStringLiteral("/media/ana/EOS_DIGITAL/DCIM, Completed, 4 Jan 2027, 14:32 \u00B7 "
                           "3.9 GB \u00B7 412/412 files processed"));
  // One that stopped short says how much of how much; one from before the end time was kept
  // says no time.
  EXPECT_TRUE(rowText(1).startsWith(QStringLiteral(
      "/media/ana/SD/DCIM, Failed, 1.2 GB of 3.9 GB \u00B7 187/412 files processed, Disk full")))
      << rowText(1).toStdString();
  EXPECT_TRUE(rowText(1).contains(QStringLiteral("Failed 225"))) << "what it never imported";
  // A job with manifests names its report.
  EXPECT_TRUE(HistoryModel::runSummary(panel().historyModel()->rows().at(1))
                  .endsWith(QStringLiteral(" \u00B7 Report Corvanta-report-2027-01-04_133200.pdf")))
      << HistoryModel::runSummary(panel().historyModel()->rows().at(1)).toStdString();

  // Closed, the completed row shows no button; a tap opens the counts and "Open destination".
  QListView* view = panel().historyView();
  const auto* delegate = static_cast<const HistoryDelegate*>(view->itemDelegate());
  const QModelIndex first = panel().historyModel()->index(0);
  const auto openButton = [&] {
    return delegate->actionRect(panel().historyModel()->rows().at(0), view->font(),
                                view->visualRect(first), HistoryModel::Action::openDestination);
  };
  const int closed = view->visualRect(first).height();
  EXPECT_TRUE(openButton().isEmpty());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(first).topLeft() + QPoint(60, 16));
  ASSERT_TRUE(panel().historyModel()->rows().at(0).expanded);
  EXPECT_FALSE(openButton().isEmpty());
  EXPECT_GT(view->visualRect(first).height(), closed + view->fontMetrics().height());
  EXPECT_EQ(HistoryModel::runSummary(panel().historyModel()->rows().at(0)),
            QStringLiteral("Copied 300 \u00B7 Skipped 90 \u00B7 Renamed 12 \u00B7 "
                           "Already imported 10 \u00B7 Failed 0"));
  // The keyboard: Space on the row closes it again; the row's menu offers its actions whether
  // it is open or not.
  view->setFocus();
  view->setCurrentIndex(first);
  QTest::keyClick(view, Qt::Key_Space);
  EXPECT_FALSE(panel().historyModel()->rows().at(0).expanded);
  EXPECT_EQ(view->visualRect(first).height(), closed);
  // It stays open or closed through a change of the list.
  QTest::keyClick(view, Qt::Key_Space);
  m_engine->addJob(JobRequest{.source = m_root.filePath("none"), .destination = "/x"}, false);
  EXPECT_TRUE(panel().historyModel()->rows().at(0).expanded);
}

TEST_F(HistoryRowsTest, TheCommandLinesImportsShowAmongTheAppsOwnReadOnly) {
  const QString card = m_root.filePath(QStringLiteral("card/DCIM"));
  writeFile(card + QStringLiteral("/IMG_0001.JPG"), QByteArray(2000, 'a'));
  writeFile(card + QStringLiteral("/IMG_0002.JPG"), QByteArray(3000, 'b'));
  const QString out = m_root.filePath(QStringLiteral("Pictures/From the shell"));
  // The app's finished job, made before the command line's import.
  engine(QStringLiteral(R"({"id":"1700000000001","source":"/media/ana/OLD/DCIM",)"
                        R"("destination":"/home/ana/Old","status":"completed","copiedFiles":1,)"
                        R"("totalFiles":1})"));
  panel();
  const test::CliOutcome cli =
      test::runCli({QStringLiteral("import"), card, out, QStringLiteral("--quiet")}, m_root.path());
  ASSERT_EQ(cli.status, 0) << cli.err.toStdString();

  // The list is read again when the history is opened, and when the app's own list changes
  // (below: a job is queued).
  panel().toggleHistory();
  EXPECT_EQ(panel().historyModel()->rowCount(), 1) << "closed";
  panel().toggleHistory();
  ASSERT_TRUE(waitUntil([this] { return panel().historyModel()->rowCount() == 2; }));
  const QString queued =
      m_engine->addJob(JobRequest{.source = m_root.filePath("none"), .destination = "/x"}, false);
  ASSERT_TRUE(waitUntil([this] { return panel().historyModel()->rowCount() == 2; }));
  const HistoryModel::Row row = panel().historyModel()->rows().at(0);  // newest first
  EXPECT_TRUE(row.fromCommandLine);
  EXPECT_EQ(ids().last(), QStringLiteral("1700000000001"));
  EXPECT_EQ(row.destination, out);
  EXPECT_TRUE(rowText(0).startsWith(card + QStringLiteral(", Command line, ")))
      << rowText(0).toStdString();
  EXPECT_TRUE(rowText(0).contains(QStringLiteral(" \u00B7 5 kB \u00B7 2 files, to ") + out))
      << rowText(0).toStdString();
  EXPECT_NE(row.endedAtMs, 0);
  EXPECT_EQ(panel().findChild<QLabel*>(QStringLiteral("historyCount"))->text(), "2");

  // Read-only: no Retry, only "Open destination", in its detail line and in its menu.
  EXPECT_EQ(HistoryModel::actions(row),
            QList<HistoryModel::Action>{HistoryModel::Action::openDestination});
  QListView* view = panel().historyView();
  view->setFocus();
  view->setCurrentIndex(panel().historyModel()->index(0));
  QTest::keyClick(view, Qt::Key_Return);
  ASSERT_NE(panel().rowMenu(), nullptr);
  ASSERT_EQ(panel().rowMenu()->actions().size(), 1);
  EXPECT_EQ(panel().rowMenu()->actions()[0]->text(), QStringLiteral("Open destination"));
  panel().rowMenu()->close();

  // Clearing the app's history leaves the command line's import, which the app does not own.
  m_engine->cancelJob(queued);
  m_engine->clearHistory();
  ASSERT_TRUE(waitUntil([this] { return ids().size() == 1; }));
  EXPECT_TRUE(panel().historyModel()->rows().at(0).fromCommandLine);
}

}  // namespace
}  // namespace corvanta
