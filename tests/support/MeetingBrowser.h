#pragma once

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <stdexcept>

// Chromium showing a Google Meet call: the meeting address is mapped to a page served over HTTPS
// on loopback (tests/tools/meeting_page.py, with a certificate made for the run), in a fresh
// profile, with its accessibility tree switched on. Needs a display (with-xvfb.sh) and, for the
// tree, the accessibility bus (with-accessibility-bus.sh).
class MeetingBrowser {
public:
    static constexpr const char* address = "https://meet.google.com/abc-defg-hij";
    static constexpr const char* pageTitle = "Meet - abc-defg-hij";

    explicit MeetingBrowser(const QString& server) {
        if (!folder_.isValid()) {
            throw std::runtime_error("no temporary folder");
        }
        makeCertificate();
        startServer(server);
        startBrowser();
    }

    ~MeetingBrowser() {
        browser_.terminate();
        if (!browser_.waitForFinished(10000)) {
            browser_.kill();
            browser_.waitForFinished();
        }
        server_.closeWriteChannel();
        if (!server_.waitForFinished(5000)) {
            server_.kill();
            server_.waitForFinished();
        }
    }

    qint64 browserProcess() const { return browser_.processId(); }

    // Opens `address` in a new window of the running browser, as a second launch does.
    void openWindow(const QString& address) {
        QProcess launch;
        launch.start("/usr/bin/chromium",
                     {"--no-sandbox", "--disable-gpu", "--user-data-dir=" + path("profile"),
                      "--new-window", address});
        if (!launch.waitForFinished(30000)) {
            throw std::runtime_error("Chromium did not take the new window");
        }
    }
    qint64 serverProcess() const { return server_.processId(); }

    // The page shows the call with its leave button (true) or the page after leaving it, with
    // its rejoin button (false).
    void setInCall(bool inCall) {
        server_.write(inCall ? "in\n" : "left\n");
        server_.waitForBytesWritten();
    }

private:
    void makeCertificate() {
        const int status = QProcess::execute(
            "openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                        "/CN=meet.google.com", "-addext", "subjectAltName=DNS:meet.google.com",
                        "-keyout", path("key.pem"), "-out", path("cert.pem")});
        if (status != 0) {
            throw std::runtime_error("openssl could not make a certificate");
        }
    }

    void startServer(const QString& server) {
        server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server_.start("python3", {server, path("cert.pem"), path("key.pem")});
        if (!server_.waitForReadyRead(10000)) {
            throw std::runtime_error("the meeting page did not start");
        }
        port_ = server_.readLine().trimmed().toInt();
    }

    void startBrowser() {
        browser_.setProcessChannelMode(QProcess::MergedChannels);
        browser_.setStandardOutputFile(path("chromium.log"));
        browser_.start(
            "/usr/bin/chromium",
            {"--no-sandbox", "--disable-gpu", "--no-first-run", "--disable-background-networking",
             "--disable-component-update", "--disable-sync", "--user-data-dir=" + path("profile"),
             "--force-renderer-accessibility",
             QString("--host-resolver-rules=MAP meet.google.com 127.0.0.1:%1").arg(port_),
             "--ignore-certificate-errors", address});
        if (!browser_.waitForStarted(10000)) {
            throw std::runtime_error("Chromium did not start");
        }
    }

    QString path(const QString& name) const { return folder_.filePath(name); }

    QTemporaryDir folder_;
    QProcess server_;
    QProcess browser_;
    int port_ = 0;
};
