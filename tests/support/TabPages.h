#pragma once

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <functional>
#include <memory>

// Pages of meeting services and others served over HTTPS on loopback (tests/platform/
// tab_pages.py) for a real Chromium with our extension, and the chores of the tests around it.
namespace TabPages {

inline const QString chromium = QStringLiteral("/usr/bin/chromium");

struct Page {
    QString url;
    QString title;
    QString host() const { return QUrl(url).host(); }
    QStringList entry() const { return {url, title}; }
};

inline bool waitFor(const std::function<bool()>& condition, int limitMs) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > limitMs) {
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

inline bool run(const QString& program, const QStringList& arguments,
                const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

inline void stop(std::unique_ptr<QProcess>& process) {
    if (process && process->state() != QProcess::NotRunning) {
        process->terminate();
        if (!process->waitForFinished(5000)) {
            process->kill();
            process->waitForFinished(5000);
        }
    }
    process.reset();
}

inline bool writeFile(const QString& path, const QByteArray& content) {
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(content) == content.size();
}

// A folder only its owner may enter, as the user's runtime folder is.
inline bool privateFolder(const QString& path) {
    return QDir().mkpath(path) &&
           QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

// The browser's environment: our host, which it starts, listens in that runtime folder.
inline QProcessEnvironment runtimeEnvironment(const QString& runtime) {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("XDG_RUNTIME_DIR", runtime);
    return environment;
}

// The page server, under a certificate made for the run in `folder`; Chromium reaches it through
// `resolverRules()` and `--ignore-certificate-errors`.
class Server {
public:
    ~Server() { stop(process_); }

    // An empty text when the pages are served, else what went wrong.
    QString start(const QString& folder, const QList<Page>& pages) {
        const QString key = folder + "/key.pem";
        const QString certificate = folder + "/cert.pem";
        if (!run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                             "/CN=pages", "-keyout", key, "-out", certificate})) {
            return "openssl made no certificate";
        }
        QJsonObject titles;
        for (const Page& page : pages) {
            titles.insert(page.host() + QUrl(page.url).path(), page.title);
        }
        process_ = std::make_unique<QProcess>();
        process_->start("python3", {VORNIC_TAB_PAGES, certificate, key,
                                    QJsonDocument(titles).toJson(QJsonDocument::Compact)});
        if (!process_->waitForReadyRead(10000)) {
            return "the page server did not start";
        }
        const int port = process_->readLine().trimmed().toInt();
        for (const Page& page : pages) {
            rules_.append(QStringLiteral("MAP %1 127.0.0.1:%2").arg(page.host()).arg(port));
        }
        return port > 0 ? QString() : QStringLiteral("the page server gave no port");
    }

    QString resolverRules() const { return "--host-resolver-rules=" + rules_.join(", "); }

private:
    std::unique_ptr<QProcess> process_;
    QStringList rules_;
};

// A test suite around one Chromium that `Suite::prepare()` starts once (in `root`, with `pages`
// and `browser`): a failure there fails every test; without Chromium every test is skipped.
template <typename Suite>
class ChromiumSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (QFile::exists(chromium)) {
            root = std::make_unique<QTemporaryDir>();
            failure = Suite::prepare();
        }
    }

    static void TearDownTestSuite() {
        stop(browser);
        pages.reset();
        root.reset();
    }

    void SetUp() override {
        if (!QFile::exists(chromium)) {
            GTEST_SKIP() << "no Chromium";
        }
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
    }

    static inline std::unique_ptr<QTemporaryDir> root;
    static inline std::unique_ptr<Server> pages;
    static inline std::unique_ptr<QProcess> browser;
    static inline QString failure;
    static inline QString folder;  // where our hosts listen
};

}  // namespace TabPages
