/*
 * Builds a fixed-width column of switch tiles and text-button cards and turns what the user does
 * in them into the panel's signals. The constructor creates and lays out the widgets, connects
 * each tile and button to one signal, and ends by showing the default inputs. Values come in
 * through setInputs, which copies them to the tiles and the preset label, and requests go out
 * through the signals; no connection made here writes a value back. The look comes from one style
 * sheet on the panel, which finds its widgets by property or object name.
 */
#include "ui/advanced/advanced_panel.h"

#include "ui/advanced/toggle_tile.h"
#include "ui/theme.h"
#include "ui/widgets/toggle_switch.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvanta {

namespace {

// The size is relative to the label's own font: at 10 points a scale of 1.15 gives 11.5. This
// needs a font sized in points, as pointSizeF() is -1 for one sized in pixels. Word wrap is on for
// every label, so long or translated text grows downwards inside the fixed panel width.
QLabel* makeLabel(const QString& text, qreal scale, bool bold, qreal opacity, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  QFont font = label->font();
  font.setPointSizeF(font.pointSizeF() * scale);
  if (bold) {
    font.setWeight(QFont::DemiBold);
  }
  label->setFont(font);
  // Changes a copy of the label's own palette, so the other colour roles stay as they were.
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, theme::white(opacity));
  label->setPalette(palette);
  label->setWordWrap(true);
  return label;
}

// The "card" property is what the panel's style sheet matches. It is set before the card is first
// shown, since a style sheet does not look at a property again by itself when it changes later.
QFrame* makeCard(QWidget* parent) {
  auto* card = new QFrame(parent);
  card->setProperty("card", true);
  return card;
}

// The style sheet's QPushButton selector matches on the flat property, so a button that is not
// flat would lose the link colour and the focus border.
QPushButton* makeTextButton(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  button->setFlat(true);
  button->setProperty("flat", true);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace

AdvancedPanel::AdvancedPanel(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("advancedPanel"));
  setFixedWidth(panelWidth);
  // These selectors depend on strings set elsewhere in the file: "card" in makeCard, "flat" in
  // makeTextButton and "advancedDivider" in addSection. Renaming one side alone drops the styling
  // without an error.
  setStyleSheet(QStringLiteral(
      "QFrame[card=\"true\"] { background: rgba(255, 255, 255, 0.04); border: 1px solid "
      "rgba(255, 255, 255, 0.08); border-radius: 12px; }"
      "QPushButton[flat=\"true\"] { color: #38BDF8; font-weight: 600; padding: 4px 6px; "
      "text-align: left; }"
      "QPushButton[flat=\"true\"]:focus { border: 1px solid rgba(255, 255, 255, 0.4); "
      "border-radius: 8px; }"
      "QFrame#advancedDivider { background: rgba(255, 255, 255, 0.10); border: none; }"));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* title = makeLabel(tr("Advanced"), 1.15, true, 1.0, this);
  title->setObjectName(QStringLiteral("advancedTitle"));
  layout->addWidget(title);

  // The words of the system the program runs on: Windows starts programs with itself, other
  // desktops when the user signs in.
#ifdef Q_OS_WIN
  addSection(layout, tr("Windows startup"), false);
  const QString launchOn =
      tr("Corvanta starts with Windows and can keep watching for SD cards in the tray.");
#else
  addSection(layout, tr("Startup"), false);
  const QString launchOn =
      tr("Corvanta starts when you sign in and can keep watching for SD cards in the tray.");
#endif
  // The two texts after the title are the line for the switch being on and the line for it being
  // off, in that order. Swapping them still compiles and makes the tile describe the opposite
  // choice.
  m_launch = new ToggleTile(tr("Launch Corvanta on startup"), launchOn,
                            tr("Corvanta only runs when you open it manually."), this);
  m_launch->setObjectName(QStringLiteral("launchOnStartupTile"));
  m_minimized = new ToggleTile(tr("Start minimized to tray"),
                               tr("When Corvanta launches, it stays hidden in the tray."),
                               tr("When Corvanta launches, it opens the main window."), this);
  m_minimized->setObjectName(QStringLiteral("startMinimizedTile"));
  layout->addWidget(m_launch);
  layout->addWidget(m_minimized);

  addSection(layout, tr("Copy verification"), true);
  m_verify = new ToggleTile(
      tr("Verified copy"), tr("Every copied file is checksum-verified after transfer."),
      tr("Faster transfers, but copied files are not checksum-verified."), this);
  m_verify->setObjectName(QStringLiteral("verifyCopiesTile"));
  layout->addWidget(m_verify);

  addSection(layout, tr("SD card automation"), true);
  m_remember =
      new ToggleTile(tr("Remember SD preset"), tr("Corvanta remembers your last SD import preset."),
                     tr("SD import preset is chosen manually each time."), this);
  m_remember->setObjectName(QStringLiteral("rememberSdPresetTile"));
  m_autoStart =
      new ToggleTile(tr("Auto-start on card detect"),
                     tr("When a card is detected, Corvanta starts importing automatically."),
                     tr("Card detection still works, but Corvanta asks first."), this);
  m_autoStart->setObjectName(QStringLiteral("sdAutoStartTile"));
  m_fullCard = new ToggleTile(tr("Import full card"), tr("Imports from the drive root."),
                              tr("Imports only the media folder (for example DCIM)."), this);
  m_fullCard->setObjectName(QStringLiteral("sdImportFullCardTile"));
  layout->addWidget(m_remember);
  layout->addWidget(m_autoStart);
  layout->addWidget(m_fullCard);

  auto* presetCard = makeCard(this);
  presetCard->setObjectName(QStringLiteral("rememberedPresetCard"));
  auto* presetLayout = new QVBoxLayout(presetCard);
  presetLayout->setContentsMargins(12, 10, 10, 8);
  presetLayout->setSpacing(3);
  presetLayout->addWidget(makeLabel(tr("Remembered preset"), 1.0, true, 1.0, presetCard));
  // Created empty, because the name is only known from the inputs; setInputs fills it at the end
  // of the constructor.
  m_rememberedPreset = makeLabel(QString(), 1.0, false, theme::secondaryTextOpacity, presetCard);
  m_rememberedPreset->setObjectName(QStringLiteral("rememberedPresetName"));
  presetLayout->addWidget(m_rememberedPreset);
  m_forget = makeTextButton(tr("Forget SD automation"), presetCard);
  m_forget->setObjectName(QStringLiteral("forgetSdAutomationButton"));
  // Connects signal to signal, dropping the button's checked argument. The click changes nothing
  // in the panel, so the preset name stays until setInputs brings another.
  connect(m_forget, &QPushButton::clicked, this, &AdvancedPanel::forgetSdAutomationRequested);
  // The left alignment keeps the button at its preferred width; without it the button would
  // stretch across the card and take clicks there too.
  presetLayout->addWidget(m_forget, 0, Qt::AlignLeft);
  layout->addWidget(presetCard);

  addSection(layout, tr("Archive"), true);
  auto* archiveCard = makeCard(this);
  archiveCard->setObjectName(QStringLiteral("archiveCard"));
  auto* archiveLayout = new QVBoxLayout(archiveCard);
  archiveLayout->setContentsMargins(12, 10, 10, 8);
  archiveLayout->setSpacing(3);
  archiveLayout->addWidget(makeLabel(tr("Check an archive"), 1.0, true, 1.0, archiveCard));
  archiveLayout->addWidget(makeLabel(tr("Read a folder of imported files again and compare it "
                                        "with its hash lists, or with the import history."),
                                     1.0, false, theme::tertiaryTextOpacity, archiveCard));
  m_checkArchive = makeTextButton(tr("Check archive…"), archiveCard);
  m_checkArchive->setObjectName(QStringLiteral("checkArchiveButton"));
  connect(m_checkArchive, &QPushButton::clicked, this, &AdvancedPanel::checkArchiveRequested);
  archiveLayout->addWidget(m_checkArchive, 0, Qt::AlignLeft);
  layout->addWidget(archiveCard);

  addSection(layout, tr("Help"), true);
  auto* helpCard = makeCard(this);
  helpCard->setObjectName(QStringLiteral("tutorialCard"));
  auto* helpLayout = new QVBoxLayout(helpCard);
  helpLayout->setContentsMargins(12, 10, 10, 8);
  helpLayout->setSpacing(3);
  helpLayout->addWidget(makeLabel(tr("Welcome tutorial"), 1.0, true, 1.0, helpCard));
  helpLayout->addWidget(makeLabel(tr("Open the first-run tutorial again to quickly learn how "
                                     "presets, transfers, queueing, and SD import work."),
                                  1.0, false, theme::tertiaryTextOpacity, helpCard));
  m_tutorial = makeTextButton(tr("Show welcome tutorial"), helpCard);
  m_tutorial->setObjectName(QStringLiteral("showTutorialButton"));
  connect(m_tutorial, &QPushButton::clicked, this, &AdvancedPanel::showWelcomeTutorialRequested);
  helpLayout->addWidget(m_tutorial, 0, Qt::AlignLeft);
  layout->addWidget(helpCard);
  // Takes up the spare height, so the sections stay together at the top when the panel is taller
  // than its content.
  layout->addStretch(1);

  connect(m_launch, &ToggleTile::flipped, this, &AdvancedPanel::launchOnStartupToggled);
  connect(m_minimized, &ToggleTile::flipped, this, &AdvancedPanel::startMinimizedToTrayToggled);
  connect(m_verify, &ToggleTile::flipped, this, &AdvancedPanel::verifyCopiesToggled);
  connect(m_remember, &ToggleTile::flipped, this, &AdvancedPanel::rememberSdPresetToggled);
  connect(m_autoStart, &ToggleTile::flipped, this, &AdvancedPanel::sdAutoStartNextTimeToggled);
  connect(m_fullCard, &ToggleTile::flipped, this, &AdvancedPanel::sdImportFullCardToggled);
  // Has to follow the creation of all tiles and the preset label, as setInputs uses them without a
  // check. With the default inputs every switch is off and the preset reads "None". The argument
  // is m_inputs itself, so the assignment inside setInputs is a harmless self-assignment.
  setInputs(m_inputs);
}

// The order is written by hand to match the layout above, so a control that is added or moved in
// the constructor has to be added or moved here as well. For a tile the list holds its inner
// switch, since that is the part the user operates.
QList<QWidget*> AdvancedPanel::controls() const {
  QList<QWidget*> list;
  for (const ToggleTile* tile :
       {m_launch, m_minimized, m_verify, m_remember, m_autoStart, m_fullCard}) {
    list.append(tile->toggle());
  }
  list.append(m_forget);
  list.append(m_checkArchive);
  list.append(m_tutorial);
  return list;
}

// The divider is left out for the first section, which follows the panel's title directly. The
// layout already puts 8 pixels between widgets and the extra spacing adds to that: 14 pixels above
// the line and 10 below it, so the line sits closer to the section it opens.
void AdvancedPanel::addSection(QVBoxLayout* layout, const QString& title, bool divider) {
  if (divider) {
    layout->addSpacing(6);
    auto* line = new QFrame(this);
    // The dividers share this name so that one style rule reaches them all; a search by name for a
    // single child finds just one of them.
    line->setObjectName(QStringLiteral("advancedDivider"));
    line->setFixedHeight(1);
    layout->addWidget(line);
    layout->addSpacing(2);
  }
  auto* section = makeLabel(title, 0.92, true, theme::secondaryTextOpacity, this);
  section->setObjectName(QStringLiteral("sectionTitle"));
  layout->addWidget(section);
}

// Replaces the whole set rather than merging it: a field the caller leaves at its default switches
// that tile off. To change one value, start from a copy of inputs().
void AdvancedPanel::setInputs(const AdvancedPanelInputs& inputs) {
  m_inputs = inputs;
  m_launch->setValue(inputs.launchOnStartup);
  m_minimized->setValue(inputs.startMinimizedToTray);
  m_verify->setValue(inputs.verifyCopies);
  m_remember->setValue(inputs.rememberSdPreset);
  m_autoStart->setValue(inputs.sdAutoStartNextTime);
  m_fullCard->setValue(inputs.sdImportFullCard);
  // Only an absent name becomes "None"; a name that is present but empty leaves the line blank.
  m_rememberedPreset->setText(inputs.rememberedPresetName.value_or(tr("None")));
}

}  // namespace corvanta
