/*
 * Drives the transfer queue panel as a user would and checks its labels, tiles and history rows
 * against a real engine. A panel test first calls engine(), which writes a state file and waits
 * for it to load, then panel(), which builds the widget over that engine on first use. Jobs then
 * enter through the engine or through clicks, and the results are read back from widgets found by
 * object name and from the history model. The panel refers to the engine, so it must be destroyed
 * first. The last tests check the active tile and the path and percent helpers without the
 * fixture.
 */
#include "ui/queue/transfer_queue_panel.h"

#include "services/transfer/engine_fixture.h"
#include "services/transfer/transfer_engine.h"
#include "support/files.h"
#include "support/run_task.h"
#include "support/shell_fakes.h"
#include "support/wait.h"
#include "ui/queue/active_tile.h"
#include "ui/queue/history_delegate.h"
#include "ui/queue/history_model.h"
#include "ui/queue/queue_parts.h"

#include <QAccessible>
#include <QDateTime>
#include <QGuiApplication>
#include <QLabel>
#include <QListView>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace corvanta {
namespace {

using test::writeFile;

// A finished job of the state file.
struct Finished {
  // The state text carries no end time by default, so the newest-first order the tests expect
  // follows from this number, whatever the order in the file.
  QString id;
  QString status;
  QString errorMessage;  // empty: none
  QString extra = {};    // more members, as JSON text starting with a comma
};

// The panel over a real engine whose history comes from a state file, offscreen.
class QueuePanelTest : public ::testing::Test {
protected:
  // The panel holds a reference to the engine, so it goes before the engine is closed. The engine
  // is null in a test that never calls engine(), such as the one on message lines.
  void TearDown() override {
    m_panel.reset();
    if (m_engine) {
      test::runTask(m_engine->close());
    }
  }

  void SetUp() override {
    // A fatal failure in SetUp makes the test framework skip the test body, so no test runs
    // without its folder.
    ASSERT_TRUE(m_dir.isValid());
    m_source = m_dir.filePath(QStringLiteral("card/DCIM"));
    QDir().mkpath(m_source);
    // One file of one byte: the "1 B", "1/1 files processed" and "Copied 1" of a real run are
    // counted from it.
    writeFile(m_source + QStringLiteral("/a.jpg"), "a");
  }

  // Must run before panel(), which dereferences m_engine. A test that wants another clock or an
  // import history sets m_clock or m_historyPath before this call, because the engine receives
  // them at construction.
  TransferEngine& engine(const QList<Finished>& history = {}) {
    QStringList jobs;
    for (const Finished& f : history) {
      // The object is left open here so that further members can follow, and the brace is added
      // last. A failed job with "Disk full" ends in "totalFiles":120,"errorMessage":"Disk full"}.
      // Values go in as they are, so they must hold no quote or backslash.
      QString job = QStringLiteral(R"({"id":"%1","source":"/media/card/DCIM","destination":)"
                                   R"("/home/ana/Photos","status":"%2","copiedFiles":3,)"
                                   R"("totalFiles":120)")
                        .arg(f.id, f.status);
      if (!f.errorMessage.isEmpty()) {
        job += QStringLiteral(R"(,"errorMessage":"%1")").arg(f.errorMessage);
      }
      jobs.append(job + f.extra + u'}');
    }
    const QString state = m_dir.filePath(QStringLiteral("state/transfer_state.json"));
    writeFile(state, QStringLiteral(R"({"version":3,"jobs":[%1]})").arg(jobs.join(u',')).toUtf8());
    m_engine =
        std::make_unique<TransferEngine>(TransferEngine::Options{state, m_clock, m_historyPath});
    // Loading goes on after the constructor returns, so a test must not look at the jobs before
    // this wait. It is an EXPECT because the fatal ASSERT macros work only in functions that
    // return void.
    EXPECT_TRUE(test::waitUntil([this] { return m_engine->isLoaded(); }));
    return *m_engine;
  }

  // Builds the panel on first use, so a test can prepare the engine before it. After
  // m_panel.reset() the next call builds a new panel over whatever engine m_engine then holds.
  TransferQueuePanel& panel() {
    if (!m_panel) {
      m_panel = std::make_unique<TransferQueuePanel>(*m_engine, m_confirmation);
      QObject::connect(m_panel.get(), &TransferQueuePanel::historyToggled,
                       [this](bool open) { m_toggles.append(open); });
      // A fixed size, a show and one turn of the event loop let the layout settle, so that row
      // rectangles and widths can be measured and clicked at once.
      m_panel->resize(700, 600);
      m_panel->show();
      QCoreApplication::processEvents();
    }
    return *m_panel;
  }

  // The false leaves the job queued instead of starting it, so its state stays put until the test
  // starts or cancels it.
  QString addQueued() {
    return m_engine->addJob(
        JobRequest{.source = m_source, .destination = m_dir.filePath(QStringLiteral("Photos"))},
        false);
  }

  // A missing name is reported here with the name itself, but the null pointer still goes back to
  // the caller. text() and hintCentred() use it directly, so the name must match a widget of the
  // panel.
  template <typename T>
  T* find(const char* name) {
    T* widget = panel().findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QString text(const char* name) { return find<QLabel>(name)->text(); }
  // Asks whether the widget is hidden at any level below the panel. The answer does not depend on
  // whether the panel's own window is on the screen.
  bool shown(const char* name) { return find<QWidget>(name)->isVisibleTo(&panel()); }
  bool hintCentred() { return (find<QLabel>("historyHint")->alignment() & Qt::AlignHCenter) != 0; }
  // Read from the model rather than the view, so it gives the rows in order even while the list is
  // closed.
  QStringList historyIds() {
    QStringList ids;
    for (const auto& row : panel().historyModel()->rows()) {
      ids.append(row.id);
    }
    return ids;
  }
  // Finds the tile by its job's id, not by position. Comparing two results by pointer shows
  // whether a redraw kept the tile or made a new one.
  ActiveTile* tileOf(const QString& id) {
    for (ActiveTile* tile : panel().activeTiles()) {
      if (tile->jobId() == id) {
        return tile;
      }
    }
    ADD_FAILURE() << "no tile for " << id.toStdString();
    return nullptr;
  }
  // Searches the engine's present list at each call, so a condition polled by waitUntil sees the
  // latest status and not that of a pointer kept from earlier. The result is null for an unknown
  // id.
  std::shared_ptr<const TransferJob> job(const QString& id) {
    for (const auto& j : m_engine->jobs()) {
      if (j->id == id) {
        return j;
      }
    }
    return nullptr;
  }

  // Members are destroyed from the last to the first, so the panel goes before the engine, and the
  // engine before the clock and the folder it was given. Keep this order when adding members.
  QTemporaryDir m_dir;
  QString m_source;
  test::SteppingClock m_steppingClock;
  const Clock* m_clock = &Clock::system();
  QString m_historyPath;  // the engine's import history; empty: none
  std::unique_ptr<TransferEngine> m_engine;
  std::shared_ptr<test::FakeConfirmation> m_confirmation =
      std::make_shared<test::FakeConfirmation>();
  // Every value the panel's historyToggled signal has carried, in order, so a test can tell one
  // report from two.
  QList<bool> m_toggles;
  std::unique_ptr<TransferQueuePanel> m_panel;
};

TEST_F(QueuePanelTest, NoJobsAtAll) {
  engine();
  EXPECT_EQ(text("activeCount"), "0");
  EXPECT_TRUE(shown("noActiveTransfers"));
  EXPECT_EQ(text("noActiveTransfers"), "No active transfers");
  EXPECT_EQ(text("historyCount"), "0");
  EXPECT_FALSE(shown("clearHistoryButton"));
  EXPECT_TRUE(shown("historyHint"));
  EXPECT_EQ(text("historyHint"), "No transfers yet");
  // The hint is centred while nothing is active; the test with two queued jobs expects the same
  // words uncentred.
  EXPECT_TRUE(hintCentred());
  EXPECT_FALSE(shown("historyList"));
}

TEST_F(QueuePanelTest, OnlyFinishedJobsWithTheHistoryClosed) {
  engine({{"1700000000001", "completed", ""}, {"1700000000002", "failed", "Disk full"}});
  EXPECT_EQ(text("activeCount"), "0");
  EXPECT_TRUE(shown("noActiveTransfers"));
  // The count shows while the history is closed, but the list and the clear button wait until it
  // is opened.
  EXPECT_EQ(text("historyCount"), "2");
  EXPECT_EQ(text("historyHint"), "Tap to view history");
  EXPECT_TRUE(hintCentred());
  EXPECT_FALSE(shown("historyList"));
  EXPECT_FALSE(shown("clearHistoryButton"));

  // Tapping the hint does what it says, as the heading does.
  QTest::mouseClick(find<QLabel>("historyHint"), Qt::LeftButton);
  EXPECT_TRUE(panel().historyExpanded());
  EXPECT_TRUE(shown("historyList"));
  // The click went to the label, yet the heading's button must follow, since both stand for one
  // state.
  EXPECT_TRUE(panel().findChild<QPushButton*>("historyToggle")->isChecked());
  // Exactly one report: setting the button to match must not count as a second toggle.
  EXPECT_EQ(m_toggles, (QList<bool>{true}));
}

TEST_F(QueuePanelTest, ActiveJobsWithoutHistoryShowThePlainHint) {
  engine();
  addQueued();
  addQueued();
  EXPECT_EQ(text("activeCount"), "2");
  EXPECT_EQ(panel().activeTiles().size(), 2);
  EXPECT_FALSE(shown("noActiveTransfers"));
  EXPECT_EQ(text("historyHint"), "No transfers yet");
  EXPECT_FALSE(hintCentred());
  EXPECT_TRUE(shown("historyHint"));
}

TEST_F(QueuePanelTest, OpenEmptyHistoryAndTogglingReportsEachState) {
  engine();
  panel().findChild<QPushButton*>("historyToggle")->click();
  EXPECT_TRUE(panel().historyExpanded());
  // Opening an empty history swaps the hint for this text, and there is still nothing to clear.
  EXPECT_TRUE(shown("noHistory"));
  EXPECT_EQ(text("noHistory"), "No history yet");
  EXPECT_FALSE(shown("clearHistoryButton"));
  EXPECT_FALSE(shown("historyHint"));
  panel().findChild<QPushButton*>("historyToggle")->click();
  EXPECT_FALSE(panel().historyExpanded());
  EXPECT_FALSE(shown("noHistory"));
  EXPECT_EQ(m_toggles, (QList<bool>{true, false}));
}

TEST_F(QueuePanelTest, HistoryIsNewestFirstWithMessagesOnlyForFailedJobs) {
  // The ids stand in the order 2, 9, 5, 7, so the expected 9, 7, 5, 2 is neither the file's order
  // nor its reverse and must come from sorting.
  engine({{"1700000000002", "completed", ""},
          {"1700000000009", "failed", "The destination disk is full"},
          {"1700000000005", "cancelled", "Cancelled"},
          {"1700000000007", "failed", ""}});
  panel().toggleHistory();
  EXPECT_TRUE(shown("historyList"));
  EXPECT_TRUE(shown("clearHistoryButton"));
  EXPECT_EQ(historyIds(),
            (QStringList{"1700000000009", "1700000000007", "1700000000005", "1700000000002"}));
  const HistoryModel* model = panel().historyModel();
  const auto data = [model](int row, int role) { return model->index(row).data(role).toString(); };
  EXPECT_EQ(data(0, HistoryModel::statusLabelRole), "Failed");
  EXPECT_EQ(data(0, HistoryModel::errorRole), "The destination disk is full");
  EXPECT_EQ(data(1, HistoryModel::errorRole), "");  // failed without a message
  EXPECT_EQ(data(2, HistoryModel::statusLabelRole), "Cancelled");
  EXPECT_EQ(data(2, HistoryModel::errorRole), "");  // the engine's "Cancelled" is not shown
  EXPECT_EQ(data(3, HistoryModel::statusLabelRole), "Completed");
  EXPECT_EQ(data(3, HistoryModel::filesRole), "3/120 files processed");
  EXPECT_EQ(data(3, HistoryModel::sourceRole), "/media/card/DCIM");
  // The list is as tall as its tiles: the panel's column scrolls, not the list.
  const QListView* list = panel().historyView();
  // Row 3 is the last of the four. If the list were shorter than its rows, the bottom edge of this
  // one would lie below the list's height.
  EXPECT_GE(list->height(), list->visualRect(model->index(3)).bottom());
  // Messages wrap at the list's present width, also after the panel is resized.
  const auto* delegate = static_cast<const HistoryDelegate*>(list->itemDelegate());
  // The first pass keeps the size the panel already has and checks the initial layout; the second
  // narrows it and would catch a delegate still holding the old width.
  for (const int width : {700, 460}) {
    panel().resize(width, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(delegate->width(), list->viewport()->width());
    // The lower bound, 640 and then 400, keeps the equality above from passing on two widths that
    // are both far too small.
    EXPECT_GT(delegate->width(), width - 60);
  }
}

TEST_F(QueuePanelTest, AFailedJobsMessageTakesAtMostTwoLines) {
  const QFont font;
  // The run of 30 letters has no space to break at, so the width check below also covers a word
  // that may not fit on one line.
  const QString longMessage = QStringLiteral("Could not write ") + QString(30, u'x') +
                              QStringLiteral(" because the destination disk is full and the ") +
                              QStringLiteral("card could not be read any further at all");
  const QStringList lines = HistoryDelegate::errorLines(longMessage, font, 160);
  // Fatal, because the next check takes the last line, which an empty list does not have.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_TRUE(lines.last().endsWith(u'\u2026'));
  const QFontMetrics metrics(font);
  for (const QString& line : lines) {
    // Measured with the same font that was passed in, and it covers the shortened last line
    // together with its ellipsis.
    EXPECT_LE(metrics.horizontalAdvance(line), 160) << line.toStdString();
  }
  EXPECT_EQ(HistoryDelegate::errorLines(QStringLiteral("Disk full"), font, 160),
            QStringList{"Disk full"});

  // A row with a long message is taller than one with a short one, by the second line only.
  HistoryDelegate delegate;
  delegate.setWidth(300);
  // Filled by position, so a change in the order of Row's members has to be followed here.
  HistoryModel::Row row{"1",
                        "/a",
                        TransferStatus::failed,
                        0,
                        1,
                        QStringLiteral("Disk full"),
                        QStringLiteral("/d"),
                        std::nullopt};
  const int oneLine = delegate.rowHeight(row, font);
  row.errorMessage = longMessage + longMessage;
  // Even the doubled message adds just one text line to the short one, which shows that the row
  // height uses the same two-line limit.
  EXPECT_EQ(delegate.rowHeight(row, font), oneLine + metrics.height());
  row.status = TransferStatus::cancelled;
  // The long message is still set. The status alone takes it away, so the row falls below even the
  // height with a one-line message.
  EXPECT_LT(delegate.rowHeight(row, font), oneLine);
}

TEST_F(QueuePanelTest, AHistoryRowTellsWhereItWentWhatItsRunDidAndWhatItLeftPartlyWritten) {
  // Five files, because the row names three and counts the others: 5 - 3 gives "and 2 more". The
  // sizes are in decimal units, so 945000000 bytes read as 945 MB and 1500000000 as 1.5 GB.
  QStringList partial;
  for (int i = 1; i <= 5; ++i) {
    partial.append(QStringLiteral(R"({"target":"/home/ana/Photos/MVI_000%1.MP4",)"
                                  R"("writtenBytes":945000000,"sourceLength":1500000000})")
                       .arg(i));
  }
  engine({{"1700000000003", "cancelled", "",
           R"(,"runReport":{"copiedFiles":2,"partialFiles":[)" + partial.join(u',') + "]}"},
          {"1700000000002", "completed", "",
           R"(,"runReport":{"copiedFiles":12,"renamedFiles":3,"skippedFiles":408,)"
           R"("missingFiles":["DCIM/IMG_9.JPG"]})"},
          {"1700000000001", "completed", ""}});  // from an older file: no report
  panel().toggleHistory();
  // This role puts everything the row has to say into one string, including counts that are not
  // drawn while the row is closed.
  const auto rowText = [this](int row) {
    return panel().historyModel()->index(row).data(Qt::AccessibleTextRole).toString();
  };
  // The report gives only copiedFiles, so the other counts read as 0. The "3/120" comes from the
  // job's own members and not from the report, which says 2.
  EXPECT_EQ(rowText(0),
            "/media/card/DCIM, Cancelled, 3/120 files processed, to /home/ana/Photos, Copied 2 "
            "\u00B7 Skipped 0 \u00B7 Renamed 0 \u00B7 Already imported 0 \u00B7 Failed 0, "
            "MVI_0001.MP4: 945 MB of 1.5 GB, MVI_0002.MP4: 945 MB of 1.5 GB, "
            "MVI_0003.MP4: 945 MB of 1.5 GB, and 2 more");
  // The one entry in missingFiles becomes "Source file not found 1". The row above has no missing
  // files and leaves that part out instead of showing a 0.
  EXPECT_EQ(rowText(1),
            "/media/card/DCIM, Completed, 3/120 files processed, to /home/ana/Photos, "
            "Copied 12 \u00B7 Skipped 408 \u00B7 Renamed 3 \u00B7 Already imported 0 \u00B7 "
            "Failed 0 \u00B7 Source file not found 1");
  EXPECT_EQ(rowText(2), "/media/card/DCIM, Completed, 3/120 files processed, to /home/ana/Photos");
  // The partly written files take lines of their own, as does the cancelled job's Retry; the
  // run's counts wait in the closed detail line.
  const QListView* view = panel().historyView();
  const auto height = [view, this](int row) {
    return view->visualRect(panel().historyModel()->index(row)).height();
  };
  // The row without a report has the fewest lines and serves as the measure for the other two.
  const int plain = height(2);
  const QFontMetrics metrics(view->font());
  EXPECT_EQ(height(1), plain);
  // Four text lines match the three named files and the "and 2 more" after them.
  EXPECT_GT(height(0), plain + 4 * metrics.height());
}

TEST_F(QueuePanelTest, ARowsButtonsAndItsMenuRetryAndOpenTheDestination) {
  const QString destination = m_dir.filePath(QStringLiteral("Photos"));
  // The extra members repeat "source" and "destination" after the fixed ones, and the test relies
  // on the later values winning. It needs a source that exists, because the retried job really
  // runs.
  engine({{"1700000000001", "cancelled", "",
           QStringLiteral(R"(,"source":"%1","destination":"%2")").arg(m_source, destination)}});
  panel().toggleHistory();
  // The spy must be in place before the click, since it records only signals sent after it was
  // made.
  QSignalSpy opened(&panel(), &TransferQueuePanel::openFolderRequested);
  QListView* view = panel().historyView();
  const QModelIndex first = panel().historyModel()->index(0);
  const auto* delegate = static_cast<HistoryDelegate*>(view->itemDelegate());
  const HistoryModel::Row row = panel().historyModel()->rows().at(0);
  // Gives the point to click for an action of the closed row. An action with no button there has
  // an empty rectangle, so its centre equals that of a default QRect.
  const auto button = [&](HistoryModel::Action action) {
    return delegate->actionRect(row, view->font(), view->visualRect(first), action).center();
  };

  // A closed row shows Retry alone; a tap on the tile opens its detail line with "Open
  // destination", and a click on that opens the folder.
  EXPECT_EQ(button(HistoryModel::Action::openDestination), QRect().center());
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    view->visualRect(first).topLeft() + QPoint(40, 14));
  // Fatal, because the next click aims at a button that exists only in an open row.
  ASSERT_TRUE(panel().historyModel()->rows().at(0).expanded);
  // A fresh copy is needed. The earlier one was taken while the row was closed, and actionRect
  // works from the Row it is given, so that copy would still yield no button.
  const HistoryModel::Row open = panel().historyModel()->rows().at(0);
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    delegate
                        ->actionRect(open, view->font(), view->visualRect(first),
                                     HistoryModel::Action::openDestination)
                        .center());
  ASSERT_EQ(opened.size(), 1);
  // The panel only sends the request with the path. The folder does not exist yet at this point,
  // and the signal must come all the same.
  EXPECT_EQ(opened[0][0].toString(), destination);

  // The keyboard: the list takes the focus, Enter opens the row's menu.
  view->setFocus();
  // Enter acts on the current row, so one has to be set before the key is pressed.
  view->setCurrentIndex(first);
  QTest::keyClick(view, Qt::Key_Return);
  QMenu* menu = panel().rowMenu();
  ASSERT_NE(menu, nullptr);
  QStringList entries;
  for (const QAction* action : menu->actions()) {
    entries.append(action->text());
  }
  EXPECT_EQ(entries, (QStringList{"Retry", "Open destination"}));
  menu->actions()[0]->trigger();
  // A retry adds a job and keeps the cancelled one, so one job becomes two. The new one stands
  // first in the engine's list.
  ASSERT_TRUE(test::waitUntil([&] { return m_engine->jobs().size() == 2; }));
  const auto retried = m_engine->jobs().first();
  EXPECT_TRUE(retried->request.continuesEarlierRun);
  EXPECT_EQ(retried->request.source, m_source);
  EXPECT_EQ(retried->request.destination, destination);

  // A click on the row's own "Retry" button adds another.
  ASSERT_TRUE(test::waitUntil([&] { return !m_engine->isRunnerActive(); }));
  // The retried job has finished by now and sits above, so the cancelled row moved from the top to
  // the end. The old index would point at the wrong row, hence a new index and a new Row copy.
  const QModelIndex cancelled =
      panel().historyModel()->index(int(panel().historyModel()->rows().size()) - 1);
  const HistoryModel::Row cancelledRow = panel().historyModel()->rows().last();
  ASSERT_EQ(cancelledRow.id, QStringLiteral("1700000000001"));
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                    delegate
                        ->actionRect(cancelledRow, view->font(), view->visualRect(cancelled),
                                     HistoryModel::Action::retry)
                        .center());
  // Read straight after the click, without a wait: the button must have added the job before the
  // click returned.
  EXPECT_EQ(m_engine->jobs().size(), 3);
}

TEST_F(QueuePanelTest, ACompletedJobLeavesTheActiveListAndHeadsTheHistory) {
  engine({{"1700000000001", "completed", ""}});
  panel().toggleHistory();
  const QString id = m_engine->addJob(
      JobRequest{.source = m_source, .destination = m_dir.filePath(QStringLiteral("Photos"))},
      true);
  // No event loop turn lies between adding and this check, so the panel must have drawn the tile
  // before addJob returned.
  EXPECT_EQ(panel().activeTiles().size(), 1);
  ASSERT_TRUE(test::waitUntil([&] { return job(id)->status == TransferStatus::completed; }));
  EXPECT_TRUE(panel().activeTiles().isEmpty());
  EXPECT_TRUE(shown("noActiveTransfers"));
  EXPECT_EQ(historyIds(), (QStringList{id, "1700000000001"}));
  EXPECT_EQ(text("historyCount"), "2");
}

// The copies are good, but the history does not hold them: the row says so, in the app that
// ran the job and after it starts again.
TEST_F(QueuePanelTest, AJobWhoseRecordsCouldNotBeWrittenSaysSoInItsHistoryRow) {
  // Set before engine(), which hands the path over; with the default empty path the engine would
  // keep no import history to fail on.
  m_historyPath = m_dir.filePath(QStringLiteral("data/import_history.sqlite3"));
  ASSERT_TRUE(QDir().mkpath(m_historyPath));  // a folder where the file should be
  engine();
  panel().toggleHistory();
  const QString photos = m_dir.filePath(QStringLiteral("Photos"));
  const QString id = m_engine->addJob(JobRequest{.source = m_source, .destination = photos}, true);
  const QString warning = QStringLiteral(
      "Not recorded in the import history: a folder is where its file import_history.sqlite3 "
      "should be");
  // Gives an empty text while the history has no row, so the wait below can poll it from the
  // moment the job is added.
  const auto rowText = [this] {
    return panel().historyModel()->rowCount() == 0
               ? QString()
               : panel().historyModel()->index(0).data(Qt::AccessibleTextRole).toString();
  };
  ASSERT_TRUE(test::waitUntil([&] { return rowText().contains(warning); }))
      << rowText().toStdString();
  // The end time differs at each run, so the expected text is built from the row's own value in
  // the user's locale.
  const QString ended = QLocale().toString(
      QDateTime::fromMSecsSinceEpoch(panel().historyModel()->rows()[0].endedAtMs),
      QStringLiteral("d MMM yyyy, HH:mm"));
  // All four values go into one arg() call, which replaces them in a single pass. A percent sign
  // in a path is therefore not taken for a placeholder.
  EXPECT_EQ(rowText(), QStringLiteral("%1, Completed, %2 \u00B7 1 B \u00B7 1/1 files processed, "
                                      "to %3, Copied 1 \u00B7 Skipped 0 \u00B7 Renamed 0 \u00B7 "
                                      "Already imported 0 \u00B7 Failed 0, %4")
                           .arg(m_source, ended, photos, warning));
  EXPECT_EQ(test::readFile(photos + QStringLiteral("/a.jpg")), "a");
  // The warning takes a line of its own, below the destination.
  const QListView* view = panel().historyView();
  const HistoryModel::Row row = panel().historyModel()->rows().at(0);
  // Only this copy loses the failure, so the two heights differ by the warning alone: one text
  // line and 4 pixels of spacing.
  HistoryModel::Row recorded = row;
  recorded.lastRun->historyFailure.clear();
  const HistoryDelegate* delegate = qobject_cast<const HistoryDelegate*>(view->itemDelegate());
  ASSERT_NE(delegate, nullptr);
  EXPECT_EQ(delegate->rowHeight(row, view->font()),
            delegate->rowHeight(recorded, view->font()) + QFontMetrics(view->font()).height() + 4);

  // The state file keeps it with the job.
  m_panel.reset();
  // Closed before a second engine opens the same state file. The assignment below builds the new
  // engine before it destroys the old one, so both exist for a moment.
  test::runTask(m_engine->close());
  const QString state = m_dir.filePath(QStringLiteral("state/transfer_state.json"));
  // No history path this time, so this engine cannot run into the blocked folder itself and the
  // warning can come only from the state file.
  m_engine = std::make_unique<TransferEngine>(TransferEngine::Options{state, m_clock});
  ASSERT_TRUE(test::waitUntil([this] { return m_engine->isLoaded(); }));
  // The call builds a new panel, which starts with its history closed.
  panel().toggleHistory();
  EXPECT_EQ(historyIds(), QStringList{id});
  EXPECT_TRUE(rowText().endsWith(", " + warning)) << rowText().toStdString();
}

TEST_F(QueuePanelTest, ANotificationNamingAnActiveJobRedrawsThatJobsTileAlone) {
  m_clock = &m_steppingClock;  // every chunk of the copy publishes progress
  engine({{"1700000000001", "completed", ""}});
  // 6 << 20 is 6291456 bytes, enough for the copy to report progress several times before it ends.
  writeFile(m_source + QStringLiteral("/big.mov"), QByteArray(6 << 20, 'v'));
  const QString running = addQueued();
  const QString waiting = addQueued();
  panel().toggleHistory();
  // Kept from before the run to compare by pointer: a redraw that rebuilt the tiles would show the
  // same ids on other objects.
  ActiveTile* tile = tileOf(running);
  ActiveTile* other = tileOf(waiting);
  const auto tileIds = [this] {
    QStringList ids;
    for (ActiveTile* t : panel().activeTiles()) {
      ids.append(t->jobId());
    }
    return ids;
  };

  // Connected after the panel: it sees the panel as each notification of the running job left it,
  // up to the one of its end.
  struct Seen {
    QStringList tiles;
    QString chip;
    QString percent;  // the job's
    QString shownPercent;
    bool sameTiles;
  };
  QList<Seen> seen;
  QStringList tilesAtEnd;
  QStringList historyAtEnd;
  QObject::connect(m_engine.get(), &TransferEngine::changed, &panel(), [&](const QString& id) {
    const auto record = job(running);
    // Skips notifications that name another job or none, and everything after the end, so the
    // snapshots taken at the end are not overwritten.
    if (id != running || !historyAtEnd.isEmpty()) {
      return;
    }
    if (isFinished(record->status)) {
      tilesAtEnd = tileIds();
      historyAtEnd = historyIds();
      return;
    }
    // The values are copied while the notification is being handled, because the labels change
    // with the next one. The expected percent comes from the job's progress at the same moment.
    seen.append({tileIds(), tile->findChild<QLabel*>("statusChip")->text(),
                 QStringLiteral("%1%").arg(queue::percent(record->progress)),
                 tile->findChild<QLabel*>("tilePercent")->text(),
                 tileOf(running) == tile && tileOf(waiting) == other});
  });

  // A job added without a notification: the running job's notifications do not bring its tile,
  // as a redraw from the whole list would.
  QString unseen;
  {
    // Holds back all the engine's signals until the closing brace, so the panel learns nothing of
    // the new job. Its tile can then appear only through a redraw from the whole list.
    const QSignalBlocker quiet(m_engine.get());
    unseen = addQueued();
    m_engine->startJob(running);  // its first steps run at once, also unseen
  }
  ASSERT_TRUE(test::waitUntil([&] { return !historyAtEnd.isEmpty(); }, 30000));
  // Without this the loop below could pass on an empty list, and last() would have nothing to
  // return.
  ASSERT_GE(seen.size(), 3);
  for (const Seen& s : std::as_const(seen)) {
    EXPECT_EQ(s.tiles, (QStringList{running, waiting}));
    EXPECT_EQ(s.chip, "Running");
    EXPECT_EQ(s.shownPercent, s.percent);
    EXPECT_TRUE(s.sameTiles);
  }
  EXPECT_EQ(seen.last().shownPercent, "100%");

  // Its end moves it to the history through the redraw from the whole list, which also brings the
  // tile of the job added meanwhile.
  EXPECT_EQ(tilesAtEnd, (QStringList{waiting, unseen}));
  EXPECT_EQ(historyAtEnd, (QStringList{running, "1700000000001"}));
  // Neither job is needed any more. Cancelling both and waiting for the runner leaves no copy
  // under way when TearDown closes the engine.
  m_engine->cancelJob(waiting);
  m_engine->cancelJob(unseen);
  ASSERT_TRUE(test::waitUntil([&] { return !m_engine->isRunnerActive(); }));
}

TEST_F(QueuePanelTest, ClearingAsksAndOnlyYesClears) {
  engine({{"1700000000001", "completed", ""}, {"1700000000002", "cancelled", ""}});
  // A queued job beside the finished ones, to show that clearing leaves active work alone.
  const QString active = addQueued();
  panel().toggleHistory();
  auto* clear = panel().findChild<QPushButton*>("clearHistoryButton");
  ASSERT_TRUE(clear->isVisibleTo(&panel()));

  // "Cancel", Escape or a click outside: the confirmation answers no.
  clear->click();
  ASSERT_TRUE(test::waitUntil([this] { return m_confirmation->asked.size() == 1; }));
  // Refers into the list of questions, which the next question adds to, so it is used only before
  // the second click.
  const Confirmation::Request& asked = m_confirmation->asked.first();
  EXPECT_EQ(asked.title, "Clear history?");
  EXPECT_EQ(asked.text,
            "This will remove completed, failed, and cancelled transfers from history.");
  EXPECT_EQ(asked.confirmLabel, "Clear");
  EXPECT_EQ(asked.cancelLabel, "Cancel");
  EXPECT_FALSE(asked.destructive);  // "Clear" is the raised button
  // There is no event to wait for when nothing should happen, so the event loop runs for a while
  // to give a wrong clearing the chance to show.
  test::spin(20);
  EXPECT_EQ(historyIds().size(), 2);
  // Two finished jobs and the queued one.
  EXPECT_EQ(m_engine->jobs().size(), 3);
  EXPECT_TRUE(panel().historyExpanded());

  // The first question had no answer queued and counted as no; this makes the next one a yes.
  m_confirmation->answers.push_back(true);
  clear->click();
  ASSERT_TRUE(test::waitUntil([this] { return historyIds().isEmpty(); }));
  EXPECT_EQ(m_engine->jobs().size(), 1);
  EXPECT_EQ(m_engine->jobs().first()->id, active);
  EXPECT_TRUE(panel().historyExpanded());
  EXPECT_TRUE(shown("noHistory"));
  EXPECT_FALSE(shown("clearHistoryButton"));
  EXPECT_EQ(text("historyCount"), "0");
}

TEST_F(QueuePanelTest, EachButtonCallsItsOperationOnItsOwnJob) {
  engine();
  const QString first = addQueued();
  const QString second = addQueued();
  EXPECT_EQ(tileOf(first)->statusButton()->text(), "Start");

  // Cancel on the first queued job ends that job only.
  tileOf(first)->cancelButton()->click();
  // Checked without a wait: the click must have cancelled the job before it returned.
  EXPECT_EQ(job(first)->status, TransferStatus::cancelled);
  EXPECT_EQ(job(second)->status, TransferStatus::queued);
  ASSERT_EQ(panel().activeTiles().size(), 1);

  // Start runs it.
  tileOf(second)->statusButton()->click();
  EXPECT_NE(job(second)->status, TransferStatus::queued);
  ASSERT_TRUE(test::waitUntil([&] { return job(second)->status == TransferStatus::completed; }));

  // Pause on a running job, then Resume on the same tile, now drawn paused.
  writeFile(m_source + QStringLiteral("/big.mov"), QByteArray(8 << 20, 'v'));
  // The larger file keeps the job running long enough to be paused, and a destination of its own
  // means that no file is there from the earlier run.
  const QString running = m_engine->addJob(
      JobRequest{.source = m_source, .destination = m_dir.filePath(QStringLiteral("Video"))}, true);
  ActiveTile* tile = tileOf(running);
  ASSERT_EQ(tile->statusButton()->text(), "Pause");
  // A double-click pauses once: its second click is not taken for Resume.
  tile->statusButton()->click();
  tile->statusButton()->click();
  EXPECT_EQ(job(running)->status, TransferStatus::paused);
  EXPECT_EQ(tile->statusButton()->text(), "Resume");
  EXPECT_EQ(tile, tileOf(running));  // the same tile, updated in place
  // The button ignores a second click within the double-click interval, so the test lets that time
  // pass before the click meant as Resume.
  QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval());
  tile->statusButton()->click();
  ASSERT_TRUE(test::waitUntil([&] { return job(running)->status == TransferStatus::completed; }));
}

TEST(ActiveTileTest, ChipButtonsAndNumbersFollowTheJob) {
  // The tile needs an engine to refer to, but no job passes through this one: each state is drawn
  // directly with setJob.
  TransferEngine engine(TransferEngine::Options{});
  ActiveTile tile(engine);
  const auto chip = [&tile] { return tile.findChild<QLabel*>("statusChip")->text(); };
  const auto label = [&tile](const char* name) {
    return tile.findChild<QLabel*>(QString::fromLatin1(name))->text();
  };

  struct StatusCase {
    TransferStatus status;
    QString chip;
    QString button;  // empty: none shown
  };
  // A completed job normally has no tile. Given one all the same, the tile falls back to "Active"
  // and hides the status button, while Cancel stays.
  const StatusCase statuses[] = {
      {TransferStatus::running, "Running", "Pause"},
      {TransferStatus::paused, "Paused", "Resume"},
      {TransferStatus::queued, "Queued", "Start"},
      {TransferStatus::completed, "Active", ""},
  };
  TransferJob job;
  job.id = "1700000000001";
  job.request.source = "/media/card/DCIM";
  job.request.destination = "/home/ana/Photos/";
  for (const StatusCase& c : statuses) {
    SCOPED_TRACE(c.chip.toStdString());
    job.status = c.status;
    tile.setJob(job);
    EXPECT_EQ(chip(), c.chip);
    EXPECT_EQ(tile.statusButton()->isVisibleTo(&tile), !c.button.isEmpty());
    EXPECT_EQ(tile.statusButton()->text(), c.button);
    EXPECT_TRUE(tile.cancelButton()->isVisibleTo(&tile));
    EXPECT_TRUE(tile.cancelButton()->isEnabled());
    if (!c.button.isEmpty()) {
      // The name tells a screen reader which job the button belongs to, as in "Pause DCIM →
      // Photos". The destination's trailing slash must not leave the short name empty.
      EXPECT_EQ(QAccessible::queryAccessibleInterface(tile.statusButton())->text(QAccessible::Name),
                c.button + QStringLiteral(" DCIM \u2192 Photos"));
    }
    EXPECT_EQ(QAccessible::queryAccessibleInterface(tile.cancelButton())->text(QAccessible::Name),
              QStringLiteral("Cancel DCIM \u2192 Photos"));
  }

  struct NumberCase {
    // A fraction that may lie outside 0 to 1; the tile limits it, so 1.7 shows as 100% and -0.2 as
    // 0%.
    double progress;
    qint64 copied;
    qint64 total;
    QString percent;
    QString files;
    // The bar counts in thousandths and so moves more finely than the label: 0.994 gives 994
    // beside "99%".
    int bar;
  };
  // The percent follows progress and not the file counts: 3 of 120 files would be 2.5%, but a
  // progress of 0.125 shows 13%.
  const NumberCase numbers[] = {
      {0.0, 0, 0, "0%", "0/0 files", 0},
      {0.125, 3, 120, "13%", "3/120 files", 125},  // 12.5: halves round away from zero
      {0.005, 1, 200, "1%", "1/200 files", 5},
      {0.994, 119, 120, "99%", "119/120 files", 994},
      {1.7, 12345, 12345, "100%", "12345/12345 files", 1000},
      {-0.2, 0, 5, "0%", "0/5 files", 0},
  };
  for (const NumberCase& c : numbers) {
    SCOPED_TRACE(c.progress);
    // The job still has the completed status from the loop above, so the numbers must be drawn
    // whatever the status is.
    job.progress = c.progress;
    job.copiedFiles = c.copied;
    job.totalFiles = c.total;
    tile.setJob(job);
    EXPECT_EQ(label("tilePercent"), c.percent);
    EXPECT_EQ(label("tileFiles"), c.files);
    EXPECT_EQ(tile.findChild<QProgressBar*>()->value(), c.bar);
  }
  EXPECT_EQ(label("tileSource"), "/media/card/DCIM");
  EXPECT_EQ(label("tileDestination"), "/home/ana/Photos/");
  // A backup destination shows on a line of its own.
  const auto backupLine = [&tile] { return tile.findChild<QLabel*>("tileBackupDestination"); };
  // The label exists from the start and is only hidden while the request has no backup
  // destination.
  EXPECT_FALSE(backupLine()->isVisibleTo(&tile));
  job.request.backupDestination = QStringLiteral("/media/second/Photos");
  tile.setJob(job);
  EXPECT_TRUE(backupLine()->isVisibleTo(&tile));
  EXPECT_EQ(label("tileBackupDestination"), "Backup: /media/second/Photos");
}

// Both separators count on every platform, and a trailing one is dropped. A bare root keeps its
// slash, since nothing else would be left to show.
TEST(QueuePartsTest, ShortNamesOfPathsInEitherStyle) {
  EXPECT_EQ(queue::shortName("/media/card/DCIM/"), "DCIM");
  EXPECT_EQ(queue::shortName("E:\\DCIM"), "DCIM");
  EXPECT_EQ(queue::shortName("/"), "/");
  // Not a number has no defined conversion to an integer in C++, so it needs a result of its own,
  // here 0.
  EXPECT_EQ(queue::percent(std::nan("")), 0);
}

}  // namespace
}  // namespace corvanta
