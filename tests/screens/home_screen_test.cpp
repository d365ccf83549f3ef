/*
 * Builds a home screen on a transfer engine and a preset store kept in a temporary folder, then
 * checks its geometry, its status line, its settings sheet and, in the last test, its pixels.
 * State goes down to the screen as one Inputs value through setInputs, and a wish to change it
 * comes back up as a signal, which the fixture answers in place of the owner. The tests give the
 * screen a size and let pending events run before they measure, because the geometry depends on
 * finished layouts. Expected heights are worked out from the 14 pixels between the card and the
 * queue and from the ratio in which the two share the rest.
 */
#include "screens/home_screen.h"

#include "screens/home_column.h"

#include "screens/centered_card.h"
#include "screens/settings_panel.h"
#include "services/presets/preset_store.h"
#include "services/transfer/transfer_engine.h"
#include "support/run_task.h"
#include "support/wait.h"
#include "ui/queue/transfer_queue_panel.h"
#include "ui/transfer_card/status_line.h"
#include "ui/transfer_card/transfer_card.h"
#include "ui/widgets/acrylic_background.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>

#include <gtest/gtest.h>

namespace corvanta {
namespace {

class HomeScreenTest : public ::testing::Test {
protected:
  HomeScreenTest()
      : m_engine(TransferEngine::Options{}),
        m_presets(PresetStore::Options{m_folder.filePath(QStringLiteral("presets.json"))}),
        m_home({m_engine, m_presets, nullptr, nullptr}) {
    // The owner's part: the sheet's toggle comes up as a signal, the new value goes down.
    QObject::connect(&m_home, &HomeScreen::advancedToggleRequested, [this] {
      ++m_toggles;
      // Starting from the current inputs keeps the settings a test has already set; only
      // showAdvanced changes. Without setInputs the click would be counted but the sheet would
      // stay as it was.
      HomeScreen::Inputs next = m_home.inputs();
      next.showAdvanced = !next.showAdvanced;
      m_home.setInputs(next);
    });
    // The store loads in the background, so the test body has to wait for it. Otherwise a late
    // load could change the screen between two measurements.
    EXPECT_TRUE(test::waitUntil([this] { return m_presets.isLoaded(); }));
  }
  // This body runs before the members are destroyed, so the load has ended and the engine has
  // closed while the screen, the store and the folder still exist.
  ~HomeScreenTest() override {
    test::runTask(m_presets.whenLoaded());
    test::runTask(m_engine.close());
  }

  // Sizes the screen so that the room inside the padding is `content`.
  void showWithContent(QSize content) {
    // The content gets exactly this size only up to 1156 wide. The block with its padding stops at
    // 1200, so a wider request makes a wider window with the content centred in it.
    const QMargins padding = HomeScreen::contentPadding;
    m_home.resize(content.width() + padding.left() + padding.right(),
                  content.height() + padding.top() + padding.bottom());
    m_home.show();
    QCoreApplication::processEvents();
  }

  // The order of these members matters: m_presets takes its path from m_folder, and m_home is
  // built on m_engine and m_presets. Destruction runs backwards, so the screen goes before what it
  // uses.
  QTemporaryDir m_folder;
  TransferEngine m_engine;
  PresetStore m_presets;
  HomeScreen m_home;
  int m_toggles = 0;
};

// The cases fix both limits from either side. From 1050 wide the layout is regular at whatever
// height; below that it needs at least 900 by 680. So 900x680 is regular, while 899x680 fails on
// the width and 1049x679 on the height.
TEST_F(HomeScreenTest, CompactOrRegularByTheRoomInsideThePadding) {
  struct Case {
    QSize content;
    bool compact;
  };
  const Case cases[] = {
      {{1100, 600}, false},  // wide enough, although low
      {{1000, 600}, true},  {{1000, 700}, false}, {{880, 900}, true},
      {{1050, 100}, false},  // 1050 or more is never compact
      {{1049, 679}, true},  {{900, 680}, false},  {{899, 680}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.content.width() << "x" << c.content.height());
    EXPECT_EQ(HomeScreen::isCompact(c.content), c.compact);
    showWithContent(c.content);
    EXPECT_EQ(m_home.contentRect().size(), c.content);
    EXPECT_EQ(m_home.isCompactLayout(), c.compact);
  }
}

TEST_F(HomeScreenTest, ContentIsCentredAtMost1200WideWithItsPadding) {
  m_home.resize(1600, 900);
  m_home.show();
  QCoreApplication::processEvents();
  const QRect content = m_home.contentRect();
  // The 1200 wide block leaves (1600 - 1200) / 2 = 200 on each side. The padding then takes 22
  // left and right and 18 above and below, which leaves 1156 by 864.
  EXPECT_EQ(content, QRect(200 + 22, 18, 1200 - 44, 900 - 36));
}

TEST_F(HomeScreenTest, RegularLayoutSharesTheHeightByTheHistory) {
  showWithContent({1100, 1364});  // 1350 for the two regions, 14 between them
  ASSERT_FALSE(m_home.isCompactLayout());
  const QWidget* card = m_home.cardBlock();
  const QWidget* queue = m_home.queueFrame();
  // With the history hidden the card gets two thirds of the 1350 and the queue one third.
  EXPECT_EQ(card->height(), 900);
  EXPECT_EQ(queue->height(), 450);
  EXPECT_EQ(queue->y() - (card->y() + card->height()), 14);
  EXPECT_EQ(queue->width(), m_home.contentRect().width());

  // The queue panel's history heading, as the user taps it.
  m_home.queuePanel()->findChild<QPushButton*>(QStringLiteral("historyToggle"))->click();
  EXPECT_TRUE(m_home.historyShown());
  // With the history shown the split is four ninths to five ninths: 1350 * 4 / 9 = 600 for the
  // card and 750 for the queue.
  EXPECT_EQ(card->height(), 600);
  EXPECT_EQ(queue->height(), 750);

  m_home.queuePanel()->toggleHistory();
  EXPECT_FALSE(m_home.historyShown());
  EXPECT_EQ(card->height(), 900);
}

// The share is not the last word on the card's height. A card that would be cut keeps its natural
// height, up to the point where the queue is down to queueMinimumHeight. All three heights stay in
// the regular layout because the width is 1100.
TEST_F(HomeScreenTest, WhereItsShareWouldCutTheCardItKeepsItsHeightWhileTheQueueHasRoom) {
  m_home.queuePanel()->toggleHistory();
  for (const int height : {700, 820, 560}) {
    SCOPED_TRACE(height);
    showWithContent({1100, height});
    const QWidget* card = m_home.cardBlock();
    const int natural = card->sizeHint().height();
    // This is the share with the history shown, rounded down: a height of 700 gives 686 * 4 / 9 =
    // 304, and 560 gives 242.
    const int share = (height - 14) * 4 / 9;
    // If the share were enough for the whole card, the formula below would not describe the
    // layout, so the case must stop here.
    ASSERT_LT(share, natural);
    const int room = height - 14 - HomeColumn::queueMinimumHeight;
    EXPECT_EQ(card->height(), std::min(natural, room));
    EXPECT_EQ(m_home.queueFrame()->height(), height - 14 - card->height());
  }
}

TEST_F(HomeScreenTest, CompactLayoutScrollsOneColumn) {
  showWithContent({860, 300});
  ASSERT_TRUE(m_home.isCompactLayout());
  const QWidget* card = m_home.cardBlock();
  const QWidget* queue = m_home.queueFrame();
  EXPECT_EQ(card->height(), card->sizeHint().height());
  EXPECT_EQ(queue->y(), card->height() + 14);
  // The column that holds both blocks is as tall as they need and does not shrink to the 300 of
  // the window's content, which is what leaves something to scroll.
  EXPECT_GE(card->parentWidget()->height(), queue->y() + queue->height());
}

TEST_F(HomeScreenTest, TheCardIsAtMost520WideAndCentred) {
  showWithContent({1100, 700});
  const AcrylicBackground* panel = m_home.cardBlock()->panel();
  EXPECT_EQ(panel->width(), CenteredCard::maxCardWidth);
  const QPoint centre = panel->mapTo(&m_home, panel->rect().center());
  // QRect::center() rounds to whole pixels, so an odd and an even width can differ by one.
  EXPECT_NEAR(centre.x(), m_home.contentRect().center().x(), 1);
}

TEST_F(HomeScreenTest, SettingsSheetLiesOverTheContentAtTheRight) {
  showWithContent({1100, 700});
  const AcrylicBackground* sheet = m_home.settingsSheet();
  EXPECT_FALSE(sheet->isVisible());
  const QRect contentBefore = m_home.cardBlock()->geometry();

  m_home.transferCard()->advancedButton()->click();
  EXPECT_EQ(m_toggles, 1);
  ASSERT_TRUE(sheet->isVisible());
  // The sheet is placed against the window, not the content: 22 from the right, top and bottom.
  // Here the window is 1144 by 736, so the sheet starts at x = 782 and is 692 high.
  EXPECT_EQ(sheet->geometry(), QRect(m_home.width() - 22 - 340, 22, 340, m_home.height() - 44));
  EXPECT_EQ(m_home.cardBlock()->geometry(), contentBefore);  // the content does not move

  const auto* title = m_home.settingsPanel()->findChild<QLabel*>(QStringLiteral("settingsTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Settings"));
  QToolButton* close = m_home.settingsPanel()->closeButton();
  EXPECT_EQ(close->toolTip(), QStringLiteral("Close"));
  EXPECT_TRUE(close->hasFocus());

  close->click();
  EXPECT_EQ(m_toggles, 2);
  EXPECT_FALSE(sheet->isVisible());
}

// Auto-start wins when both switches are on, as the second case shows. With both off there is no
// line at all, even though a preset and the full card are set.
TEST_F(HomeScreenTest, StatusLineFollowsTheAutomationSwitches) {
  struct Case {
    bool remember;
    bool autoStart;
    bool fullCard;
    std::optional<QString> preset;
    std::optional<QString> line;
  };
  const QString cards = QStringLiteral("Cards");
  const Case cases[] = {
      {true, false, false, std::nullopt,
       QStringLiteral("SD automation: Remember preset \u2022 Preset not set \u2022 Media folder")},
      {true, true, false, cards,
       QStringLiteral("SD automation: Auto-start \u2022 Cards \u2022 Media folder")},
      {false, true, true, cards,
       QStringLiteral("SD automation: Auto-start \u2022 Cards \u2022 Full card")},
      {true, false, true, cards,
       QStringLiteral("SD automation: Remember preset \u2022 Cards \u2022 Full card")},
      {false, false, true, cards, std::nullopt},
  };
  // isVisible() is false for a child of a hidden window, so the screen must be shown before the
  // loop checks the line.
  showWithContent({1100, 700});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.value_or(QStringLiteral("none")).toStdString());
    HomeScreen::Inputs inputs = m_home.inputs();
    inputs.settings.rememberSdPreset = c.remember;
    inputs.settings.sdAutoStartNextTime = c.autoStart;
    inputs.settings.sdImportFullCard = c.fullCard;
    inputs.settings.rememberedPresetName = c.preset;
    EXPECT_EQ(HomeScreen::buildSdStatusLine(inputs.settings), c.line);
    m_home.setInputs(inputs);
    const StatusLine* shown = m_home.transferCard()->statusLine();
    EXPECT_EQ(shown->isVisible(), c.line.has_value());
    if (c.line) {
      EXPECT_EQ(shown->text(), *c.line);
    }
  }
}

// The flipped setting stays in the screen from one size to the next, so one pass adds the status
// line and the other removes it. That is why the heights are compared for being different and not
// for growth.
TEST_F(HomeScreenTest, BlocksFollowTheirContentsHeight) {
  // Regular with room for the whole card, and compact.
  for (const QSize content : {QSize(1100, 1000), QSize(860, 500)}) {
    SCOPED_TRACE(content.width());
    showWithContent(content);
    const AcrylicBackground* panel = m_home.cardBlock()->panel();
    const int before = panel->height();
    HomeScreen::Inputs inputs = m_home.inputs();
    inputs.settings.rememberSdPreset = !inputs.settings.rememberSdPreset;  // the status line
    m_home.setInputs(inputs);
    // The layouts settle, inside out.
    test::waitUntil([&] { return panel->height() != before; }, 2000);
    // The wait above ends at the first change of height, which need not be the final one. If no
    // change comes, its result is dropped and the check on `after` reports it.
    test::spin(20);
    const int after = panel->height();
    EXPECT_NE(after, before);
    EXPECT_EQ(after, panel->heightForWidth(panel->width()));
    EXPECT_EQ(m_home.cardBlock()->sizeHint().height(), after);
    if (m_home.isCompactLayout()) {
      EXPECT_EQ(m_home.queueFrame()->y(), m_home.cardBlock()->height() + HomeColumn::spacing);
    }
  }
}

// At 1100 wide the layout stays regular however low the window is, so the column does not scroll.
// The panel is held to the height of its region, and the scroll area inside the card must take up
// the difference.
TEST_F(HomeScreenTest, ACardTallerThanItsRegionScrollsInside) {
  showWithContent({1100, 480});
  ASSERT_FALSE(m_home.isCompactLayout());
  const AcrylicBackground* panel = m_home.cardBlock()->panel();
  EXPECT_EQ(panel->height(), m_home.cardBlock()->height());
  EXPECT_LT(panel->height(), panel->heightForWidth(panel->width()));
  const auto* scroll = m_home.transferCard()->findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
}

TEST_F(HomeScreenTest, TheSettingsSheetBlursThePanelsItLiesOver) {
  // The window becomes 1280 by 800. The sheet's middle column is then at x = 1087, inside the
  // queue panel, which ends at 1218, so both images are sampled where the sheet covers the panel.
  showWithContent({1236, 764});
  const QImage before = m_home.grab().toImage();
  m_home.transferCard()->advancedButton()->click();
  const QImage after = m_home.grab().toImage();
  const int x = m_home.settingsSheet()->geometry().center().x();
  const int queueTop = m_home.queueFrame()->mapTo(&m_home, QPoint(0, 0)).y();
  const auto grey = [](const QImage& image, int x, int y) { return qGray(image.pixel(x, y)); };
  // Without the sheet the queue panel is lighter than the background above it; through the
  // sheet, far enough from the panel's edge for the blur, it still is, by as much.
  const int step = grey(before, x, queueTop + 60) - grey(before, x, queueTop - 60);
  // The later checks compare against this step with a tolerance of 3 and with half of it, which
  // would mean little if the panel hardly stood out from the background.
  ASSERT_GE(step, 8);
  EXPECT_NEAR(grey(after, x, queueTop + 60) - grey(after, x, queueTop - 60), step, 3);
  // At the panel's edge the step is spread out by the blur.
  EXPECT_LT(grey(after, x, queueTop + 2) - grey(after, x, queueTop - 2), step / 2);
}

}  // namespace
}  // namespace corvanta
