#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <functional>

#include "detect/ScriptedBrowserTabs.h"
#include "platform/linux/tabbridge/ExtensionScriptingBridge.h"
#include "platform/linux/tabbridge/NativeHostManifests.h"
#include "platform/linux/tabbridge/TabBridgeFolder.h"
#include "platform/linux/tabbridge/TabBridgeNames.h"
#include "support/QtPrinters.h"
#include "support/TabPages.h"

// One Chromium process with two profiles, as the profile switcher opens them, our extension in
// both: each profile's extension starts a host of its own. On a private X display: a second
// start of the browser hands its profile to the running process only when it has a window.
namespace {

using namespace TabPages;

const Page teams{"https://teams.microsoft.com/l/meetup-join/19-meeting-abc/0",
                 "Meeting with the team | Microsoft Teams"};
const Page notes{"https://docs.example.test/notes", "Project notes"};
const Page news{"https://news.example.test/today", "Today's news"};
const Page zoom{"https://us02web.zoom.us/j/123456789", "Zoom meeting"};
// Opening it in a profile makes the test's helper extension close that profile's windows.
const Page closer{"https://docs.example.test/close", "Closing"};
const QList<Page> served{teams, notes, news, zoom, closer};

QByteArray closingWorker() {
    return QStringLiteral(
               "chrome.tabs.onUpdated.addListener(async (tabId, change) => {\n"
               "  if (change.url !== \"%1\") return;\n"
               "  for (const window of await chrome.windows.getAll()) {\n"
               "    await chrome.windows.remove(window.id);\n"
               "  }\n"
               "});\n")
        .arg(closer.url)
        .toUtf8();
}

class BrowserProfiles : public ChromiumSuite<BrowserProfiles> {
    friend class ChromiumSuite<BrowserProfiles>;

protected:
    // The manifest goes where the application puts it for the user's Chromium: into its
    // configuration folder, which holds every profile.
    static QString prepare() {
        const QString runtime = root->filePath("run");
        if (!privateFolder(runtime)) {
            return "no runtime folder";
        }
        folder = runtime + "/vornic-dededada";
        if (!QDir().mkpath(root->filePath("config/chromium")) ||
            NativeHostManifests::install(VORNIC_TAB_BRIDGE_HOST, root->filePath("config"),
                                         root->filePath("config"))
                .isEmpty()) {
            return "no host manifest for Chromium";
        }
        if (!writeFile(root->filePath("helper/manifest.json"),
                       R"({"manifest_version": 3, "name": "closer", "version": "1",
                           "permissions": ["tabs"],
                           "background": {"service_worker": "worker.js"}})") ||
            !writeFile(root->filePath("helper/worker.js"), closingWorker())) {
            return "could not write the helper extension";
        }
        pages = std::make_unique<Server>();
        if (const QString failed = pages->start(root->path(), served); !failed.isEmpty()) {
            return failed;
        }
        // The first profile shows its notes; the meeting waits in a background tab.
        browser = std::make_unique<QProcess>();
        browser->setProcessEnvironment(environment());
        browser->setStandardOutputFile(QProcess::nullDevice());
        browser->setStandardErrorFile(root->filePath("chromium.log"));
        browser->start(chromium, arguments(userData(), "Default", {notes.url, teams.url}));
        if (!browser->waitForStarted(10000)) {
            return "Chromium did not start";
        }
        if (!waitFor([] { return loaded(read(true), {notes, teams}); }, 60000)) {
            return "the first profile's tabs never showed; Chromium's log is " +
                   root->filePath("chromium.log");
        }
        return {};
    }

    static QProcessEnvironment environment() { return runtimeEnvironment(root->filePath("run")); }

    static QString userData() { return root->filePath("config/chromium"); }

    static QStringList arguments(const QString& dataFolder, const QString& profile,
                                 const QStringList& urls) {
        return QStringList{
                   "--no-sandbox",
                   "--disable-gpu",
                   "--no-first-run",
                   "--disable-background-networking",
                   "--disable-component-update",
                   "--disable-sync",
                   "--password-store=basic",
                   "--user-data-dir=" + dataFolder,
                   "--profile-directory=" + profile,
                   "--load-extension=" VORNIC_BROWSER_EXTENSION "," + root->filePath("helper"),
                   "--ignore-certificate-errors",
                   pages->resolverRules()} +
               urls;
    }

    // A second start with another profile: it hands its pages to the running browser and ends.
    static bool openInRunningBrowser(const QString& profile, const Page& page) {
        return run(chromium, arguments(userData(), profile, {page.url}), environment());
    }

    static QList<QStringList> read(bool background, qint64* status = nullptr,
                                   const QProcess* process = browser.get()) {
        ScriptedBrowserTabs tabs(std::make_shared<ExtensionScriptingBridge>(folder));
        qint64 code = 0;
        const QList<QStringList> found =
            tabs.browserTabs(qint32(process->processId()), false, background, code);
        if (status) {
            *status = code;
        }
        return found;
    }

    static bool loaded(const QList<QStringList>& tabs, std::initializer_list<Page> pages) {
        return std::all_of(pages.begin(), pages.end(),
                           [&tabs](const Page& page) { return tabs.contains(page.entry()); });
    }

    static qsizetype hosts() {
        return TabBridgeFolder::hostSockets(folder, browser->processId()).size();
    }
};

// The meeting in the first profile's background is read while the second profile's window is
// open, and after it has closed and its host has gone.
TEST_F(BrowserProfiles, BackgroundMeetingOfFirstProfileReadBesideSecond) {
    ASSERT_FALSE(read(false).contains(teams.entry())) << "the meeting's tab is not in the back";

    ASSERT_TRUE(openInRunningBrowser("Profile 1", news));
    ASSERT_TRUE(waitFor([] { return loaded(read(true), {news}); }, 60000))
        << "the second profile's page never showed";
    EXPECT_EQ(hosts(), 2);
    qint64 status = -1;
    QList<QStringList> both = read(true, &status);
    EXPECT_TRUE(loaded(both, {notes, teams, news})) << both.size() << " tabs";
    EXPECT_EQ(status, 0);

    ASSERT_TRUE(openInRunningBrowser("Profile 1", closer));
    ASSERT_TRUE(waitFor([] { return hosts() == 1; }, 60000))
        << "the second profile's host stayed after its window closed";
    status = -1;
    const QList<QStringList> first = read(true, &status);
    EXPECT_TRUE(loaded(first, {notes, teams})) << first.size() << " tabs";
    EXPECT_FALSE(first.contains(news.entry()));
    EXPECT_EQ(status, 0);
}

// A browser started with a configuration folder of its own is another browser: the user copies
// the host's manifest there, and each browser's tabs are read apart.
TEST_F(BrowserProfiles, BrowserWithItsOwnFolderReadApart) {
    const QString own = root->filePath("own-folder");
    const QString manifest =
        QStringLiteral("/NativeMessagingHosts/%1.json").arg(TabBridgeNames::host);
    ASSERT_TRUE(QDir().mkpath(own + "/NativeMessagingHosts"));
    ASSERT_TRUE(QFile::copy(userData() + manifest, own + manifest));
    auto other = std::make_unique<QProcess>();
    other->setProcessEnvironment(environment());
    other->setStandardOutputFile(QProcess::nullDevice());
    other->setStandardErrorFile(root->filePath("other.log"));
    other->start(chromium, arguments(own, "Default", {zoom.url}));
    ASSERT_TRUE(other->waitForStarted(10000));
    const QProcess* second = other.get();
    EXPECT_TRUE(waitFor([second] { return loaded(read(true, nullptr, second), {zoom}); }, 60000))
        << "the other browser's tab never showed";

    qint64 status = -1;
    const QList<QStringList> first = read(true, &status);
    EXPECT_TRUE(loaded(first, {teams}));
    EXPECT_FALSE(first.contains(zoom.entry()));
    EXPECT_EQ(status, 0);
    stop(other);
}

}  // namespace
