#pragma once

#include <QByteArray>
#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <coroutine>
#include <memory>
#include <optional>

namespace corvanta {

// An address the HTTP client may fetch: an absolute http or https URL with a host. None for
// anything else (local files and other schemes included).
std::optional<QUrl> parseWebUrl(const QString& address);

// The description of a time limit that struck while waiting for the server.
QString noResponseDescription(std::chrono::milliseconds timeLimit);

// Deletes a reply on the event loop, never inside one of its own signals.
struct ReplyDeleter {
  void operator()(QNetworkReply* reply) const;
};
using ReplyPtr = std::unique_ptr<QNetworkReply, ReplyDeleter>;

// Awaits the reply's next event (data, headers, end) or the time limit, whichever comes first.
// Gives false when the time limit struck. The coroutine resumes from the event loop, not inside
// the reply's signal. A negative time limit waits without one.
class ReplyEvent final {
public:
  ReplyEvent(QNetworkReply* reply, std::chrono::milliseconds timeLimit);

  bool await_ready() const noexcept { return false; }
  void await_suspend(std::coroutine_handle<> waiting);
  bool await_resume() const noexcept;

private:
  struct State;
  std::shared_ptr<State> m_state;  // shared by copies, which the coroutine machinery may make
};

// Waits until the reply's status line and headers have arrived. Throws OperationError when the
// time limit strikes first (the request is aborted) or the request fails without an answer.
QCoro::Task<void> waitForHeaders(QNetworkReply* reply, std::chrono::milliseconds timeLimit);

// A response read whole.
struct HttpResponse {
  int status = 0;          // 0 when no status line came
  QByteArray contentType;  // the Content-Type header as sent; empty without one
  QByteArray body;
  QString networkError;  // empty when the exchange ended without an error
};

// GETs the address with a new client and no headers of our own, reading the whole body. The whole
// exchange must end within the time limit and the body may not exceed `maxBodyBytes`; otherwise
// the request is aborted and OperationError thrown. A failure after the headers is reported in
// `networkError`; one before them (no connection) is thrown.
QCoro::Task<HttpResponse> httpGetWhole(const QUrl& urlArg, std::chrono::milliseconds timeLimit,
                                       qint64 maxBodyBytes);

}  // namespace corvanta
