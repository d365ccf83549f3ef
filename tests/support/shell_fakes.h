#pragma once

#include "app/shell_services.h"
#include "app/tray/tray.h"
#include "platform/autostart/sign_in_registration.h"
#include "platform/eject/volume_ejector.h"
#include "platform/operation_error.h"
#include "platform/volumes/media_roots.h"
#include "ui/dialogs/confirmation.h"
#include "ui/dialogs/folder_picker.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorosignal.h>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace corvanta::test {

// A tray that records what the shell set and lets the test press it.
class FakeTray final : public Tray {
  Q_OBJECT

public:
  struct Record {
    bool available = true;
    QString icon;
    QString toolTip;
    QList<MenuItem> menu;
    bool shown = false;
    int menuPopUps = 0;
    bool removed = false;
    QList<std::pair<QString, QString>> messages;  // title and text of each notification
  };

  FakeTray(std::shared_ptr<Record> record, std::function<void()> onRemoved)
      : m_record(std::move(record)), m_onRemoved(std::move(onRemoved)) {}
  ~FakeTray() override {
    m_record->removed = true;
    if (m_onRemoved) {
      m_onRemoved();
    }
  }

  bool isAvailable() const override { return m_record->available; }
  void setIcon(const QString& iconFile) override { m_record->icon = iconFile; }
  void setToolTip(const QString& toolTip) override { m_record->toolTip = toolTip; }
  void setMenu(const QList<MenuItem>& items) override { m_record->menu = items; }
  void setItemEnabled(const QString& key, bool enabled) override {
    for (MenuItem& item : m_record->menu) {
      if (item.key == key) {
        item.enabled = enabled;
      }
    }
  }
  void show() override { m_record->shown = true; }
  void popUpMenu() override { ++m_record->menuPopUps; }
  void showMessage(const QString& title, const QString& text) override {
    m_record->messages.append({title, text});
  }
  void clickMessage() { Q_EMIT messageClicked(); }

  void pressLeft() { Q_EMIT leftPressed(); }
  void pressRight() { Q_EMIT rightPressed(); }
  void click(const QString& key) { Q_EMIT menuItemClicked(key); }

private:
  std::shared_ptr<Record> m_record;
  std::function<void()> m_onRemoved;
};

// Opens when the test says so: a fake operation waits on it.
class Gate final : public QObject {
  Q_OBJECT

public:
  void open() { Q_EMIT opened(); }

Q_SIGNALS:
  void opened();
};

// The sign-in registration held in memory, with failures and slow operations on demand.
class FakeSignInRegistration final : public SignInRegistration {
public:
  bool registered = false;
  bool failAdd = false;
  bool holdOperations = false;  // add and remove wait for gate.open()
  int adds = 0;
  int removes = 0;
  QString addedPath;
  Gate gate;

  QCoro::Task<bool> query() override { co_return registered; }

  QCoro::Task<void> add(const QString& executablePath) override {
    const QString path = executablePath;
    ++adds;
    if (holdOperations) {
      co_await qCoro(&gate, &Gate::opened);
    }
    if (failAdd) {
      throw RegistrationError("Access is denied.");
    }
    registered = true;
    addedPath = path;
  }

  QCoro::Task<void> remove() override {
    ++removes;
    if (holdOperations) {
      co_await qCoro(&gate, &Gate::opened);
    }
    registered = false;
  }
};

class NoMediaRoots final : public MediaRootLister {
public:
  QCoro::Task<QStringList> listMediaRoots() override { co_return QStringList(); }
};

// A folder picker answered in advance by the test.
class FakeFolderPicker final : public FolderPicker {
public:
  std::deque<std::optional<QString>> answers;
  int opened = 0;
  QList<FolderPickerRequest> requests;

  QCoro::Task<std::optional<QString>> chooseFolder(QWidget*,
                                                   const FolderPickerRequest& request) override {
    ++opened;
    requests.append(request);
    std::optional<QString> answer;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    co_return answer;
  }
};

// Confirmations answered in advance by the test (no answer left: cancel).
class FakeConfirmation final : public Confirmation {
public:
  std::deque<bool> answers;
  QList<Request> asked;

  QCoro::Task<bool> confirm(QWidget*, const Request& request) override {
    asked.append(request);
    bool answer = false;
    if (!answers.empty()) {
      answer = answers.front();
      answers.pop_front();
    }
    co_return answer;
  }
};

// An ejector that records each volume it was asked to let go, and fails with `failure` when set.
class FakeEjector final : public VolumeEjector {
public:
  QStringList ejected;  // "root|name"
  std::optional<QString> failure;

  QCoro::Task<EjectResult> eject(const QString& root, const QString& name) override {
    const QString asked = root + u'|' + name;
    if (failure) {
      throw OperationError(*failure);
    }
    ejected.append(asked);
    co_return EjectResult{};
  }
};

// Services of fakes; the tray's record and the registration stay reachable by the test.
struct FakeServices {
  std::shared_ptr<FakeTray::Record> tray = std::make_shared<FakeTray::Record>();
  std::shared_ptr<FakeSignInRegistration> registration = std::make_shared<FakeSignInRegistration>();
  std::shared_ptr<FakeFolderPicker> folderPicker = std::make_shared<FakeFolderPicker>();
  std::shared_ptr<FakeConfirmation> confirmation = std::make_shared<FakeConfirmation>();
  std::shared_ptr<FakeEjector> ejector = std::make_shared<FakeEjector>();
  // Called when the shell removes the tray icon.
  std::function<void()> onTrayRemoved;
  FakeTray* liveTray = nullptr;
  // The folders the shell asked the file manager to show.
  QStringList openedFolders;

  ShellServices services(const QString& settingsFolder) {
    ShellServices services;
    services.makeTray = [this]() -> std::unique_ptr<Tray> {
      auto fake = std::make_unique<FakeTray>(tray, [this] {
        liveTray = nullptr;
        if (onTrayRemoved) {
          onTrayRemoved();
        }
      });
      liveTray = fake.get();
      return fake;
    };
    services.folderPicker = folderPicker;
    services.confirmation = confirmation;
    services.ejector = ejector;
    services.signInRegistration = registration;
    services.makeMediaRootLister = [] { return std::make_unique<NoMediaRoots>(); };
    services.settingsFolder = settingsFolder;
    services.trayIconFile = QStringLiteral("/opt/corvanta/assets/tray_icon.ico");
    services.trayWait = std::chrono::milliseconds(500);
    services.openFolder = [this](const QString& folder) {
      openedFolders.append(folder);
      return true;
    };
    return services;
  }
};

}  // namespace corvanta::test
