#pragma once

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

#include <optional>

namespace corvanta {

// Where the main window was when the application last ended: its area (frame excluded) in its
// normal state and whether it was maximised. Kept in "window.json" in the application data
// folder; a missing or unreadable file means none.
struct WindowPlacement {
  QRect normalGeometry;
  bool maximized = false;

  // The part of a screen a saved place must keep in view to be used: enough to grab the window.
  static constexpr QSize leastVisible{120, 40};

  static QString filePath(const QString& folder);
  QByteArray serialize() const;
  static std::optional<WindowPlacement> parse(const QByteArray& text);
  // Reads the file at start-up, before the window is shown (a small file, read at once, as the
  // start-minimised setting is).
  static std::optional<WindowPlacement> read(const QString& folder);

  // The place to use on screens whose free areas are `screens`: the saved size, within the
  // largest screen, and the saved position only where a screen still shows enough of the window
  // there (a screen that was unplugged takes its windows' places with it).
  struct Use {
    QSize size;
    std::optional<QPoint> position;
  };
  Use useOn(const QList<QRect>& screens, QSize minimum) const;

  bool operator==(const WindowPlacement&) const = default;
};

}  // namespace corvanta
