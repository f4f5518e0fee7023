// A Chromium-based peer of the bare engine program: one Qt 6 WebEngine view on the same
// benchmark page, every answer as trivial as the bare program's, so that the comparison shows
// what another engine's shell costs on this machine for the same ways in and out of a page.
//
//   hlasivo_bench_qt --url URL --cert PEM --host HOST --logo PNG
//
// The schemes "ipc" and "hlasivo" are registered secure and CORS-enabled, and answered by a
// scheme handler:
//
// ipc://localhost/echo?TEXT     answers TEXT (Qt 6.4 gives a scheme handler no request body,
//                               so the page sends its ten bytes in the query)
// ipc://localhost/blob?n=N      answers N bytes
// hlasivo://localhost/logo.png  the logo's bytes
//
// The page reaches the program's object "bench" through a web channel (its script and the
// channel's set-up are injected at document creation, and window.__benchQt is a promise of the
// object):
//
// bench.echo(text)              answers its text
// bench.deliver(ids, text)      answers nothing and evaluates one script that hands the JSON
//                               text, as JSON.parse of a string literal, to `ids` page
//                               listeners, as the bare program's ipc://localhost/deliver does
//
// The throw-away certificate of the benchmark's service is accepted for its host alone, and
// only that certificate.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QUrlQuery>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace {

std::string argument(int argc, char** argv, const char* name) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], name) == 0) return argv[i + 1];
  return {};
}

// Answers with bytes the job keeps alive until it is done.
void answer(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& body) {
  auto* buffer = new QBuffer(job);
  buffer->setData(body);
  buffer->open(QIODevice::ReadOnly);
  job->reply(type, buffer);
}

class IpcScheme : public QWebEngineUrlSchemeHandler {
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob* job) override {
    const QUrl url = job->requestUrl();
    const QString path = url.path();
    if (path == QLatin1String("/echo")) return answer(job, "application/octet-stream", url.query().toUtf8());
    if (path == QLatin1String("/blob")) {
      const qsizetype n = QUrlQuery(url).queryItemValue(QStringLiteral("n")).toLongLong();
      if (blob_.size() < n) blob_ = QByteArray(n, '\x5a');
      return answer(job, "application/octet-stream", n == blob_.size() ? blob_ : blob_.left(n));
    }
    answer(job, "text/plain", "unknown");
  }

 private:
  QByteArray blob_;
};

class AssetScheme : public QWebEngineUrlSchemeHandler {
 public:
  AssetScheme(QByteArray logo, QObject* parent) : QWebEngineUrlSchemeHandler(parent), logo_(std::move(logo)) {}
  void requestStarted(QWebEngineUrlRequestJob* job) override { answer(job, "image/png", logo_); }

 private:
  QByteArray logo_;
};

// The object the page reaches through the web channel.
class Bench : public QObject {
  Q_OBJECT
 public:
  explicit Bench(QWebEnginePage* page) : QObject(page), page_(page) {}

  Q_INVOKABLE QString echo(const QString& text) { return text; }

  Q_INVOKABLE void deliver(int ids, const QString& payload) {
    QString list = QStringLiteral("[");
    for (int i = 0; i < ids; ++i) list += (i ? QStringLiteral(",") : QString()) + QString::number(i);
    list += QLatin1Char(']');
    // The payload as JSON.parse of a string literal, as the bare program writes it.
    QString literal;
    literal.reserve(payload.size() + payload.size() / 16 + 16);
    for (QChar c : payload) {
      if (c == QLatin1Char('\\') || c == QLatin1Char('\'')) literal += QLatin1Char('\\');
      literal += c;
    }
    page_->runJavaScript(
        QStringLiteral(
            "(function () { var d = window.__benchDispatch; if (d) d({event: 'bench', payload: JSON.parse('") +
        literal + QStringLiteral("')}, ") + list + QStringLiteral("); })()"));
  }

 private:
  QWebEnginePage* page_;
};

// The web channel's page end and the promise of the program's object, before any page script.
QString channelScript() {
  QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()) +
         QStringLiteral(
             "\nwindow.__benchQt = new Promise(function (resolve) {\n"
             "  new QWebChannel(qt.webChannelTransport, function (channel) { resolve(channel.objects.bench); });\n"
             "});\n");
}

}  // namespace

int main(int argc, char** argv) {
  const std::string url = argument(argc, argv, "--url");
  const std::string certPath = argument(argc, argv, "--cert");
  const QString host = QString::fromStdString(argument(argc, argv, "--host"));
  if (url.empty()) {
    std::fputs("usage: hlasivo_bench_qt --url URL --cert PEM --host HOST --logo PNG\n", stderr);
    return 2;
  }
  // The schemes must be known before the application starts the engine.
  for (const char* name : {"ipc", "hlasivo"}) {
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
  }
  QApplication app(argc, argv);
  QFile logoFile(QString::fromStdString(argument(argc, argv, "--logo")));
  QByteArray logo = logoFile.open(QIODevice::ReadOnly) ? logoFile.readAll() : QByteArray();
  const QList<QSslCertificate> trusted = QSslCertificate::fromPath(QString::fromStdString(certPath));

  // A profile on disk, in the user's data and cache folders, as the client keeps its own.
  QWebEngineProfile profile(QStringLiteral("hlasivo-bench-qt"));
  profile.setPersistentStoragePath(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
                                   QStringLiteral("/hlasivo-bench-qt"));
  profile.setCachePath(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) +
                       QStringLiteral("/hlasivo-bench-qt"));
  profile.setHttpAcceptLanguage(QStringLiteral("en-US,en"));
  profile.installUrlSchemeHandler("ipc", new IpcScheme(&profile));
  profile.installUrlSchemeHandler("hlasivo", new AssetScheme(std::move(logo), &profile));

  QWebEngineScript channel;
  channel.setName(QStringLiteral("bench-channel"));
  channel.setSourceCode(channelScript());
  channel.setInjectionPoint(QWebEngineScript::DocumentCreation);
  channel.setWorldId(QWebEngineScript::MainWorld);
  channel.setRunsOnSubFrames(false);
  profile.scripts()->insert(channel);

  auto* page = new QWebEnginePage(&profile);
  page->settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
  QObject::connect(page, &QWebEnginePage::certificateError, [&](const QWebEngineCertificateError& error) {
    if (error.url().host() != host || trusted.isEmpty() || error.certificateChain().value(0) != trusted.first()) return;
    auto accepted = error;
    accepted.acceptCertificate();
  });
  auto* webChannel = new QWebChannel(page);
  webChannel->registerObject(QStringLiteral("bench"), new Bench(page));
  page->setWebChannel(webChannel);

  auto* view = new QWebEngineView;
  view->setPage(page);
  view->setWindowFlag(Qt::FramelessWindowHint);
  view->resize(1400, 900);
  view->load(QUrl(QString::fromStdString(url)));
  view->show();
  const int status = app.exec();
  // The view goes before its page, and the page before its profile.
  delete view;
  delete page;
  return status;
}

#include "qt_peer.moc"
