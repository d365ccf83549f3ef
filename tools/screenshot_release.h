#pragma once

#include "platform/volumes/media_roots.h"

#include <QStringList>

#include <memory>

namespace corvanta {
class AppShell;
}

// The scenes of letting a card go: the history's rows of imports from cards still mounted, each
// with its verdict, an eject that failed, and the tray's menu with a card's "Eject".
namespace corvanta::screenshots {

// The media roots the app's card watcher finds: those the scenes put in `roots`, all removable.
class ScriptedMediaRoots final : public MediaRootLister {
public:
  explicit ScriptedMediaRoots(std::shared_ptr<QStringList> roots) : m_roots(std::move(roots)) {}
  QCoro::Task<QStringList> listMediaRoots() override {
    // A copy: `co_return *m_roots` would take QCoro's forwarding overload, which moves from it.
    const QStringList roots = *m_roots;
    co_return roots;
  }
  QCoro::Task<QStringList> removableRoots(const QStringList& roots) override { co_return roots; }

private:
  std::shared_ptr<QStringList> m_roots;
};

// The history open over three cards still mounted, brought to the row of the one that is safe, on
// one drive only, or not safe; or to the one-drive card's row after its "Eject" was refused.
enum class CardScene { safe, oneDrive, notSafe, ejectFailed };
void showCardRow(AppShell& shell, CardScene scene);
// The tray's menu, opened over the window, while a card is mounted (put in `roots`).
void showTrayMenu(AppShell& shell, QStringList& roots);
// Back to no card and no verdicts.
void forgetCards(AppShell& shell, QStringList& roots);

}  // namespace corvanta::screenshots
