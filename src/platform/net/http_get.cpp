/*
 * Checks web addresses and waits for HTTP replies in coroutines, under a time limit.
 * waitForHeaders and httpGetWhole share one pattern: look at the reply's state, suspend on a fresh
 * ReplyEvent for the time that remains, then look again. The state is checked before each wait
 * because a signal emitted earlier is not repeated. Waking goes through the application's event
 * loop, which must be running.
 */
#include "platform/net/http_get.h"

#include "platform/operation_error.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QTimer>

#include <vector>

namespace corvanta {

std::optional<QUrl> parseWebUrl(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  if (!url.isValid() || url.isRelative() || url.host().isEmpty()) {
    return std::nullopt;
  }
  const QString scheme = url.scheme().toLower();
  if (scheme != u"http" && scheme != u"https") {
    return std::nullopt;
  }
  return url;
}

// Fractions are kept: 1500 ms reads as 1.5 seconds.
QString noResponseDescription(std::chrono::milliseconds timeLimit) {
  return QStringLiteral("Timed out after %1 seconds waiting for the server")
      .arg(QString::number(double(timeLimit.count()) / 1000.0));
}

// Signals are cut off at once, while deletion waits for the event loop, so a reply may be released
// from within its own signal.
void ReplyDeleter::operator()(QNetworkReply* reply) const {
  if (reply != nullptr) {
    reply->disconnect();
    reply->deleteLater();
  }
}

struct ReplyEvent::State {
  QNetworkReply* reply = nullptr;
  // A negative limit means that no timer is started.
  std::chrono::milliseconds timeLimit{-1};
  std::coroutine_handle<> waiting;
  QTimer timer;
  std::vector<QMetaObject::Connection> connections;
  bool woken = false;
  bool timedOut = false;

  // The connected lambdas hold a bare pointer to this object, so they must not outlive it.
  ~State() { disconnectAll(); }

  void disconnectAll() {
    for (const QMetaObject::Connection& connection : connections) {
      QObject::disconnect(connection);
    }
    connections.clear();
  }

  // The first event wins: a coroutine handle may be resumed only once per suspension, yet several
  // signals can arrive before the queued resume runs.
  void wake(bool byTimeLimit) {
    if (woken) {
      return;
    }
    woken = true;
    timedOut = byTimeLimit;
    timer.stop();
    disconnectAll();
    // Resumed from the event loop: the coroutine may then delete what emitted the signal.
    const std::coroutine_handle<> handle = waiting;
    auto resume = [handle] { handle.resume(); };
    QMetaObject::invokeMethod(QCoreApplication::instance(), resume, Qt::QueuedConnection);
  }
};

ReplyEvent::ReplyEvent(QNetworkReply* reply, std::chrono::milliseconds timeLimit)
    : m_state(std::make_shared<State>()) {
  m_state->reply = reply;
  m_state->timeLimit = timeLimit;
  m_state->timer.setSingleShot(true);
}

void ReplyEvent::await_suspend(std::coroutine_handle<> waiting) {
  State* state = m_state.get();
  state->waiting = waiting;
  auto onEvent = [state] { state->wake(false); };
  auto onTimeLimit = [state] { state->wake(true); };
  state->connections.push_back(QObject::connect(state->reply, &QNetworkReply::readyRead, onEvent));
  state->connections.push_back(
      QObject::connect(state->reply, &QNetworkReply::metaDataChanged, onEvent));
  state->connections.push_back(QObject::connect(state->reply, &QNetworkReply::finished, onEvent));
  state->connections.push_back(QObject::connect(&state->timer, &QTimer::timeout, onTimeLimit));
  if (state->timeLimit.count() >= 0) {
    state->timer.start(state->timeLimit);
  }
}

// True when the reply woke the coroutine, false when the time limit did.
bool ReplyEvent::await_resume() const noexcept {
  return !m_state->timedOut;
}

namespace {

bool hasStatus(const QNetworkReply* reply) {
  return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
}

// The headers of the answer itself have come: a redirection the client follows is not one, so a
// 3xx status counts only once the reply has ended with it.
bool hasFinalHeaders(const QNetworkReply* reply) {
  if (!hasStatus(reply)) {
    return false;
  }
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A 302 being followed does not count yet, whereas a 304 that ended the reply does.
  return status < 300 || status >= 400 || reply->isFinished();
}

}  // namespace

QCoro::Task<void> waitForHeaders(QNetworkReply* reply, std::chrono::milliseconds timeLimit) {
  // One deadline spans all rounds, so signals that bring no final headers do not extend the wait.
  const QDeadlineTimer deadline(timeLimit);
  while (!hasFinalHeaders(reply) && !reply->isFinished()) {
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    bool inTime = false;
    if (remaining.count() > 0) {
      ReplyEvent event(reply, remaining);
      inTime = co_await event;
    }
    // The reply may have moved on between the timer firing and the queued resume, so its state
    // outranks the timeout.
    if (!inTime && !hasFinalHeaders(reply) && !reply->isFinished()) {
      reply->abort();
      throw OperationError(noResponseDescription(timeLimit));
    }
  }
  // A reply that ended without a status never got an HTTP answer; a 404 has one and returns
  // normally.
  if (!hasStatus(reply)) {
    throw OperationError(reply->errorString());
  }
}

QCoro::Task<HttpResponse> httpGetWhole(const QUrl& urlArg, std::chrono::milliseconds timeLimit,
                                       qint64 maxBodyBytes) {
  const QUrl url = urlArg;
  QNetworkAccessManager client;
  const QNetworkRequest request(url);
  // Declared after the client, so released before it: the client owns its replies and deletes them
  // when destroyed.
  const ReplyPtr reply(client.get(request));
  const QDeadlineTimer deadline(timeLimit);
  HttpResponse response;
  while (true) {
    // Read before the finished test, with no suspension in between, so the last bytes are in the
    // body when the loop ends.
    response.body += reply->readAll();
    // The limit itself is allowed: with 4096, a body of 4096 bytes passes and 4097 throws.
    if (response.body.size() > maxBodyBytes) {
      reply->abort();
      throw OperationError(
          QStringLiteral("The response is larger than %1 bytes").arg(maxBodyBytes));
    }
    if (reply->isFinished()) {
      break;
    }
    const auto remaining =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
    bool inTime = false;
    if (remaining.count() > 0) {
      ReplyEvent event(reply.get(), remaining);
      inTime = co_await event;
    }
    if (!inTime && !reply->isFinished()) {
      reply->abort();
      throw OperationError(noResponseDescription(timeLimit));
    }
  }
  if (!hasStatus(reply.get())) {
    throw OperationError(reply->errorString());
  }
  response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  response.contentType = reply->rawHeader("Content-Type");
  // Kept beside the status instead of thrown: a 404 returns with both set, and a transfer broken
  // off after the headers may return a partial body, so callers must check both.
  if (reply->error() != QNetworkReply::NoError) {
    response.networkError = reply->errorString();
  }
  co_return response;
}

}  // namespace corvanta
