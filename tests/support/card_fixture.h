#pragma once

#include "models/transfer_preset.h"
#include "services/presets/preset_store.h"
#include "services/transfer/transfer_engine.h"
#include "support/fake_clock.h"
#include "support/files.h"
#include "support/run_task.h"
#include "support/shell_fakes.h"
#include "support/wait.h"
#include "ui/dialogs/modal_dialog.h"
#include "ui/transfer_card/transfer_card.h"

#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace corvanta::test {

// A transfer card over a real engine (jobs in memory) and a real preset store whose file holds
// the presets below; the folder picker is answered by the test and the clock reads 5 March 2025.
class CardFixture : public ::testing::Test {
protected:
  // "Cards": a base and a template, four extensions, two folders, auto-start.
  static TransferPreset cards() {
    TransferPreset::Fields f;
    f.id = QStringLiteral("1700000000001");
    f.name = QStringLiteral("Cards");
    f.duplicateAction = DuplicateAction::skip;
    f.sortMode = SortMode::byDate;
    f.baseDestinationPath = QStringLiteral("/media/photos");
    f.destinationSubfolderTemplate = QStringLiteral("{YYYY}/{MM}/{DD}/{SOURCE_NAME}");
    f.includeExtensions = {QStringLiteral(".cr3"), QStringLiteral(".arw"), QStringLiteral(".jpg"),
                           QStringLiteral(".mp4")};
    f.excludeFolders = {QStringLiteral("cache"), QStringLiteral("thumbnails")};
    f.autoStart = true;
    return TransferPreset(f);
  }
  // "Manual": no base, three extensions, three folders, queued.
  static TransferPreset manual() {
    TransferPreset::Fields f;
    f.id = QStringLiteral("1700000000002");
    f.name = QStringLiteral("Manual");
    f.duplicateAction = DuplicateAction::overwrite;
    f.sortMode = SortMode::mirror;
    f.includeExtensions = {QStringLiteral(".cr3"), QStringLiteral(".arw"), QStringLiteral(".jpg")};
    f.excludeFolders = {QStringLiteral("cache"), QStringLiteral("thumbnails"),
                        QStringLiteral("proxies")};
    return TransferPreset(f);
  }
  // "Six": a fourth preset with a base and six extensions.
  static TransferPreset six() {
    TransferPreset::Fields f;
    f.id = QStringLiteral("1700000000003");
    f.name = QStringLiteral("Six");
    f.baseDestinationPath = QStringLiteral("/srv/six");
    f.includeExtensions = {QStringLiteral(".a"), QStringLiteral(".b"), QStringLiteral(".c"),
                           QStringLiteral(".d"), QStringLiteral(".e"), QStringLiteral(".f")};
    return TransferPreset(f);
  }

  CardFixture() {
    m_clock.setLocal(QDateTime(QDate(2025, 3, 5), QTime(10, 30)));
    PresetStore::Contents contents;
    contents.presets = {TransferPreset::builtIn(), cards(), manual(), six()};
    contents.selectedPresetId = TransferPreset::builtIn().id();
    writeFile(presetsPath(), PresetStore::serialize(contents));
  }

  ~CardFixture() override {
    if (m_card) {
      // Dialogs left open end first (Escape closes each), so that what waits for them ends too.
      for (ModalDialog* dialog : m_card->findChildren<ModalDialog*>()) {
        QTest::keyClick(dialog, Qt::Key_Escape);
      }
      waitUntil([this] { return m_card->findChildren<ModalDialog*>().isEmpty(); }, 2000);
    }
    m_card.reset();
    if (m_store) {
      runTask(m_store->whenLoaded());
      // A change's save still running would be cut off with the store.
      waitUntil([this] { return !m_store->isSaving(); }, 3000);
    }
    runTask(m_engine.close());  // a job the card started may still run
  }

  QString presetsPath() const { return m_folder.filePath(QStringLiteral("presets.json")); }

  // The store starts loading; the card is shown at once, before the load has ended.
  TransferCard& makeCard() {
    m_store = std::make_unique<PresetStore>(PresetStore::Options{presetsPath()});
    m_card = std::make_unique<TransferCard>(m_engine, *m_store, m_picker, m_clock);
    m_card->resize(480, 700);
    m_card->show();
    return *m_card;
  }
  TransferCard& loadedCard() {
    makeCard();
    EXPECT_TRUE(waitUntil([this] { return m_store->isLoaded(); }));
    return *m_card;
  }

  void answer(std::optional<QString> folder) { m_picker->answers.push_back(std::move(folder)); }
  PresetStore& store() { return *m_store; }

  QTemporaryDir m_folder;
  FakeClock m_clock;
  TransferEngine m_engine{TransferEngine::Options{}};
  std::shared_ptr<FakeFolderPicker> m_picker = std::make_shared<FakeFolderPicker>();
  std::unique_ptr<PresetStore> m_store;
  std::unique_ptr<TransferCard> m_card;
};

}  // namespace corvanta::test
