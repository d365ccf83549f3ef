#include "ui/presets/manage_presets_dialog.h"
#include "ui/dialogs/dialog_scroll.h"

#include "services/presets/preset_store.h"
#include "ui/presets/preset_editor.h"
#include "ui/presets/preset_row.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDebug>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The height the list asks for: about five rows, scrolled beyond that.
constexpr int listHeight = 360;

// Takes a widget out of the list at once and deletes it later: it may be the sender of the signal
// that is being handled.
void discard(QWidget* widget) {
  // Taking the parent away removes the widget from its layout, but it also makes it a window of
  // its own and leaves it without an owner. So it is hidden first, and deleteLater frees it once
  // control is back in the event loop.
  widget->hide();
  widget->setParent(nullptr);
  widget->deleteLater();
}

}  // namespace

ManagePresetsDialog::ManagePresetsDialog(PresetStore& presets,
                                         std::shared_ptr<FolderPicker> folderPicker, QWidget* page)
    : ModalDialog(tr("Presets"), contentWidth, true, page),
      m_presets(presets),
      m_folderPicker(std::move(folderPicker)),
      m_list(new QVBoxLayout),
      m_empty(new QLabel(tr("No presets"), this)),
      m_new(new QPushButton(tr("New preset"), this)),
      m_close(new QPushButton(tr("Close"), this)) {
  setObjectName(QStringLiteral("managePresetsDialog"));
  titleLabel()->setObjectName(QStringLiteral("presetsTitle"));

  m_empty->setObjectName(QStringLiteral("noPresets"));
  auto* listWidget = new QWidget;
  auto* listLayout = new QVBoxLayout(listWidget);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  m_list->setSpacing(0);
  listLayout->addLayout(m_list);
  listLayout->addWidget(m_empty);
  listLayout->addStretch(1);
  QScrollArea* scroll =
      makeDialogScroll(listWidget, listHeight, QStringLiteral("presetsScroll"), this);

  m_close->setObjectName(QStringLiteral("closePresetsButton"));
  m_close->setProperty("flat", true);
  m_close->setAutoDefault(false);
  m_new->setObjectName(QStringLiteral("newPresetButton"));
  m_new->setAutoDefault(false);
  theme::makePrimary(m_new);
  connect(m_close, &QPushButton::clicked, this, &ManagePresetsDialog::finish);
  connect(m_new, &QPushButton::clicked, this, [this] {
    newPreset();  // not awaited: the list, through the store's changed
  });

  contentLayout()->addWidget(scroll, 1);
  addAction(m_close);
  addAction(m_new);

  // Every action ends in a change of the store, which redraws the list.
  connect(&m_presets, &PresetStore::changed, this, &ManagePresetsDialog::rebuild);
  rebuild();
}

void ManagePresetsDialog::rebuild() {
  // The keyboard stays where it was: on the row (or its edit or delete button) it was on, which is
  // made anew below.
  std::optional<std::pair<QString, int>> focused;
  const QWidget* focus = QApplication::focusWidget();
  for (PresetRow* row : std::as_const(m_rows)) {
    const QList<const QWidget*> parts{row, row->editButton(), row->deleteButton()};
    for (int part = 0; part < parts.size(); ++part) {
      if (focus != nullptr && parts[part] == focus) {
        focused = std::make_pair(row->presetId(), part);
      }
    }
  }
  for (QWidget* widget : std::as_const(m_rows)) {
    discard(widget);
  }
  for (QWidget* widget : std::as_const(m_dividers)) {
    discard(widget);
  }
  m_rows.clear();
  m_dividers.clear();
  const QList<TransferPreset> presets = m_presets.presets();
  const std::optional<QString>& selectedId = m_presets.selectedPresetId();
  for (const TransferPreset& preset : presets) {
    if (!m_rows.isEmpty()) {
      auto* divider = new QFrame;
      divider->setFixedHeight(1);
      divider->setAutoFillBackground(true);
      QPalette line = divider->palette();
      line.setColor(QPalette::Window, theme::white(0.10));
      divider->setPalette(line);
      m_list->addWidget(divider);
      m_dividers.append(divider);
    }
    auto* row = new PresetRow(preset, selectedId && preset.id() == *selectedId);
    row->setObjectName(QStringLiteral("presetRow"));
    const QString id = preset.id();
    connect(row, &PresetRow::clicked, this, [this, id] {
      m_presets.selectPreset(id);  // not awaited: the list, through the store's changed
    });
    connect(row, &PresetRow::editRequested, this, [this](const QString& id) {
      editPreset(id);  // not awaited: the list, through the store's changed
    });
    connect(row, &PresetRow::deleteRequested, this, [this](const QString& id) {
      deletePreset(id);  // not awaited: the list, through the store's changed
    });
    m_list->addWidget(row);
    row->show();  // now, not on a later turn: it may take the focus below
    m_rows.append(row);
  }
  m_empty->setVisible(presets.isEmpty());
  // Tab goes through the rows in order, then the buttons.
  QWidget* previous = nullptr;
  for (PresetRow* row : std::as_const(m_rows)) {
    for (QWidget* widget : {static_cast<QWidget*>(row), static_cast<QWidget*>(row->editButton()),
                            static_cast<QWidget*>(row->deleteButton())}) {
      if (widget == nullptr) {
        continue;
      }
      if (previous != nullptr) {
        setTabOrder(previous, widget);
      }
      previous = widget;
    }
  }
  if (previous != nullptr) {
    setTabOrder(previous, m_close);
  }
  setTabOrder(m_close, m_new);
  for (PresetRow* row : std::as_const(m_rows)) {
    if (focused && row->presetId() == focused->first) {
      QWidget* parts[] = {row, row->editButton(), row->deleteButton()};
      QWidget* target = parts[focused->second] != nullptr ? parts[focused->second] : row;
      target->setFocus(Qt::OtherFocusReason);
    }
  }
}

QCoro::Task<void> ManagePresetsDialog::newPreset() {
  // The dialog may be destroyed while the editor is open. The pointer then becomes null, and the
  // member m_presets must not be reached through this any more.
  const QPointer<ManagePresetsDialog> self(this);
  try {
    PresetStore* store = &m_presets;
    // Captures the store and not the dialog, so asking for an id does not depend on the dialog
    // still being there.
    auto newId = [store] { return store->newPresetId(); };
    const std::optional<TransferPreset> preset = co_await PresetEditor::openPresetEditor(
        parentWidget(), std::nullopt, m_folderPicker, newId);
    if (!self || !preset) {
      co_return;
    }
    co_await m_presets.addPreset(*preset);
  } catch (const std::exception& error) {
    // The click handler drops the task, so nobody awaits it to receive an exception; it is logged
    // here.
    qCritical().noquote() << "Unhandled error while adding a preset:" << error.what();
  }
}

QCoro::Task<void> ManagePresetsDialog::editPreset(const QString& idArg) {
  // A coroutine keeps a reference parameter as a reference. The caller's string may be gone after
  // the first suspension, so the id is copied before it.
  const QString id = idArg;
  const QPointer<ManagePresetsDialog> self(this);
  try {
    // Looks the preset up afresh, so the editor starts from the store's present values and not
    // from what the row was built with. A preset that is no longer there opens no editor.
    const std::optional<TransferPreset> current = m_presets.presetWithId(id);
    if (!current) {
      co_return;
    }
    PresetStore* store = &m_presets;
    auto newId = [store] { return store->newPresetId(); };
    const std::optional<TransferPreset> edited =
        co_await PresetEditor::openPresetEditor(parentWidget(), current, m_folderPicker, newId);
    if (!self || !edited) {
      co_return;
    }
    co_await m_presets.updatePreset(*edited);
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while changing a preset:" << error.what();
  }
}

// Deletes without asking first. Nothing of the dialog is used after the await, so no check that it
// still exists is needed.
QCoro::Task<void> ManagePresetsDialog::deletePreset(const QString& idArg) {
  const QString id = idArg;
  try {
    co_await m_presets.deletePreset(id);
  } catch (const std::exception& error) {
    qCritical().noquote() << "Unhandled error while deleting a preset:" << error.what();
  }
}

}  // namespace corvanta
