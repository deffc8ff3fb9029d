/*
 * Tests the path from a tab reader to a browser's extension and the installation of the manifests
 * that let browsers find the native host. ScriptedBrowserTabs asks through an
 * ExtensionScriptingBridge, which is given the folder of the hosts' sockets; a host passes the
 * request on to its extension as native messaging. BrowserBridge runs that whole path, LoneHost
 * replaces the browser with the test process to reach the refusals and the timeout, and the
 * manifest tests need only scratch folders. The browser tests depend on startBrowser() having
 * waited until the pages were loaded.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <functional>
#include <future>
#include <vector>

#include "detect/ScriptedBrowserTabs.h"
#include "platform/linux/tabbridge/ExtensionScriptingBridge.h"
#include "platform/linux/tabbridge/NativeHostManifests.h"
#include "platform/linux/tabbridge/TabBridgeFolder.h"
#include "platform/linux/tabbridge/TabBridgeNames.h"
#include "support/QtPrinters.h"
#include "support/TabPages.h"

// The tab bridge against a real Chromium with our extension and our native-messaging host,
// showing pages of meeting services served over HTTPS on loopback.
namespace {

using namespace TabPages;

const Page blank{"about:blank", "about:blank"};  // the window the browser opens with
// The en dash here and the curly apostrophe in the news title check that text outside ASCII passes
// through the bridge unchanged.
const Page meet{"https://meet.google.com/abc-defg-hij", "Meet – abc-defg-hij"};
const Page docs{"https://docs.example.test/notes", "Project notes"};
const Page news{"https://news.example.test/today", "Today’s news"};
const Page zoom{"https://us02web.zoom.us/j/123456789", "Zoom meeting"};
// The blank page is left out because the browser makes it itself. startBrowser() waits for as many
// loaded pages as this list holds.
const QList<Page> served{meet, docs, news, zoom};

// Gives each page the shape browserTabs() returns, address then title, sorted so that it can be
// compared with the result of read().
QList<QStringList> entries(std::initializer_list<Page> pages) {
    QList<QStringList> list;
    for (const Page& page : pages) {
        list.append({page.url, page.title});
    }
    std::sort(list.begin(), list.end());
    return list;
}

// The window order is the browser's: compare the entries as sets.
QList<QStringList> sorted(QList<QStringList> list) {
    std::sort(list.begin(), list.end());
    return list;
}

// The test's own extension opens the windows: a second window whose active tab is not a
// meeting and not its first tab, and a background tab in each.
QByteArray helperWorker() {
    // Filled in, one window gets meet and docs, with meet active as the first address. The other
    // gets zoom and then news, which is opened as active and leaves zoom in the background. With
    // the blank startup window, the active tabs are blank, meet and news.
    return QStringLiteral(
               "chrome.runtime.onInstalled.addListener(async () => {\n"
               "  await chrome.windows.create({url: [\"%1\", \"%2\"]});\n"
               "  const second = await chrome.windows.create({url: \"%3\"});\n"
               "  await chrome.tabs.create({windowId: second.id, url: \"%4\", active: true});\n"
               "});\n")
        .arg(meet.url, docs.url, zoom.url, news.url)
        .toUtf8();
}

// While a page loads, its tab's title is (part of) its address.
size_t loadedPages(const QList<QStringList>& tabs) {
    // A title such as "meet.google.com/abc-defg-hij" is contained in the address and does not
    // count yet; "Meet – abc-defg-hij" is not, and counts. An empty title does not count either,
    // since every string contains the empty one. The https test leaves out about:blank.
    return std::count_if(tabs.begin(), tabs.end(), [](const QStringList& tab) {
        return tab.value(0).startsWith("https://") && !tab.value(0).contains(tab.value(1));
    });
}

class BrowserBridge : public ChromiumSuite<BrowserBridge> {
    // prepare() is protected; this lets the base class template reach it.
    friend class ChromiumSuite<BrowserBridge>;

protected:
    // Returns an empty string on success, otherwise the reason for the failure. The order matters:
    // the browser's command line needs the rules of the running page server, and the manifest and
    // the helper extension must be on disk before the browser looks for them.
    static QString prepare() {
        if (!privateFolder(root->filePath("run"))) {
            return "no runtime folder";
        }
        folder = root->filePath("run/vornic-dededada");
        pages = std::make_unique<Server>();
        if (const QString failed = pages->start(root->path(), served); !failed.isEmpty()) {
            return failed;
        }
        // Chromium looks for a user's native hosts below its user data folder, which is
        // root/profile here, so the test needs nothing in the real configuration.
        if (!writeFile(root->filePath(QStringLiteral("profile/NativeMessagingHosts/%1.json")
                                          .arg(TabBridgeNames::host)),
                       NativeHostManifests::manifest(VORNIC_TAB_BRIDGE_HOST)) ||
            !writeFile(root->filePath("helper/manifest.json"),
                       R"({"manifest_version": 3, "name": "windows", "version": "1",
                           "background": {"service_worker": "worker.js"}})") ||
            !writeFile(root->filePath("helper/worker.js"), helperWorker())) {
            return "could not write the browser's files";
        }
        return startBrowser();
    }

    static QString startBrowser() {
        browser = std::make_unique<QProcess>();
        // Our host, started by the browser, listens in our private runtime folder.
        browser->setProcessEnvironment(runtimeEnvironment(root->filePath("run")));
        browser->setStandardOutputFile(QProcess::nullDevice());
        browser->setStandardErrorFile(root->filePath("chromium.log"));
        // --load-extension takes a list separated by commas: our extension, then the helper that
        // opens the windows.
        browser->start(chromium,
                       {"--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                        "--disable-background-networking", "--disable-component-update",
                        "--disable-sync", "--user-data-dir=" + root->filePath("profile"),
                        "--load-extension=" VORNIC_BROWSER_EXTENSION "," + root->filePath("helper"),
                        "--ignore-certificate-errors", pages->resolverRules(), blank.url});
        if (!browser->waitForStarted(10000)) {
            return "Chromium did not start";
        }
        // Asks through the bridge itself, so success also shows that extension, host and socket
        // work together. Without the wait, the first test could see missing tabs or titles that
        // are still addresses.
        if (!waitFor([] { return loadedPages(read(browserID(), true)) == size_t(served.size()); },
                     40000)) {
            return "the tabs never showed; Chromium's log is " + root->filePath("chromium.log");
        }
        return {};
    }

    static qint32 browserID() { return qint32(browser->processId()); }

    // Builds its own reader and bridge on each call, so threads calling it at once share neither.
    // Callers that need only the tabs leave status out.
    static QList<QStringList> read(qint32 processID, bool background, qint64* status = nullptr) {
        ScriptedBrowserTabs tabs(std::make_shared<ExtensionScriptingBridge>(folder));
        qint64 code = 0;
        QList<QStringList> found = tabs.browserTabs(processID, false, background, code);
        if (status) {
            *status = code;
        }
        return sorted(found);
    }

    static qint32 authorize(qint32 processID) {
        return ScriptedBrowserTabs(std::make_shared<ExtensionScriptingBridge>(folder))
            .authorizeBrowser(processID);
    }
};

TEST_F(BrowserBridge, ReadsEveryTabOfEveryWindow) {
    qint64 status = -1;
    EXPECT_EQ(read(browserID(), true, &status), entries({blank, meet, docs, news, zoom}));
    EXPECT_EQ(status, 0);
}

TEST_F(BrowserBridge, ReadsTheActiveTabOfEachWindow) {
    qint64 status = -1;
    // docs is hidden behind meet and zoom behind news, so neither may appear.
    EXPECT_EQ(read(browserID(), false, &status), entries({blank, meet, news}));
    EXPECT_EQ(status, 0);
}

// The detector's loop and the preferences window may ask the same browser at once: each gets
// its own answers.
TEST_F(BrowserBridge, AnswersReadersAtOnce) {
    std::vector<std::future<QList<QStringList>>> readers;
    // Alternates the two kinds of question, so that an answer delivered to the wrong reader shows
    // up as a wrong list.
    for (bool background : {true, false, true, false}) {
        // Without std::launch::async the library may defer each call until get(), and the readers
        // would then run one after another.
        readers.push_back(
            std::async(std::launch::async, [background] { return read(browserID(), background); }));
    }
    for (size_t i = 0; i < readers.size(); ++i) {
        EXPECT_EQ(readers[i].get(), i % 2 == 0 ? entries({blank, meet, docs, news, zoom})
                                               : entries({blank, meet, news}))
            << "reader " << i;
    }
}

TEST_F(BrowserBridge, AuthorizesABrowserWithOurExtension) {
    EXPECT_EQ(authorize(browserID()), 0);
}

// Our host without a browser behind it: the test process stands for the browser that started it.
class LoneHost : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(privateFolder(runtime.path()));
        // A live process without a host of ours, for the tests that expect a refusal. It has to
        // outlast the test; TearDown() kills it.
        sleeper.start("sleep", {"60"});
        ASSERT_TRUE(sleeper.waitForStarted());
    }

    void TearDown() override {
        for (std::unique_ptr<QProcess>& host : hosts) {
            stop(host);
        }
        sleeper.kill();
        sleeper.waitForFinished();
    }

    // One more host, as the extension of one more profile starts it.
    void startHost() {
        // Held by pointer because a QProcess can be neither copied nor moved, which a growing
        // vector would need. The reference below also stays valid when more hosts are added.
        hosts.push_back(std::make_unique<QProcess>());
        QProcess& host = *hosts.back();
        host.setProcessEnvironment(runtimeEnvironment(runtime.path()));
        host.start(VORNIC_TAB_BRIDGE_HOST, QStringList{});
        ASSERT_TRUE(host.waitForStarted());
        // A started process is not yet a listening one, so wait for its socket file. A failed
        // ASSERT leaves only this helper, which is why callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitFor([this, &host] { return QFile::exists(ownSocket(host)); }, 10000));
    }

    // The socket of a host that the test process started, as its browser.
    QString ownSocket(const QProcess& host) const { return socketOf(::getpid(), host); }
    // The path is made from both process ids, the browser's and the host's, so several hosts of
    // one browser do not collide.
    QString socketOf(qint64 browserProcessID, const QProcess& host) const {
        return TabBridgeFolder::socketPath(folder(), browserProcessID, host.processId());
    }
    QString folder() const { return runtime.filePath("vornic-dededada"); }

    QList<QStringList> read(qint32 processID, qint64& status) {
        ScriptedBrowserTabs tabs(std::make_shared<ExtensionScriptingBridge>(folder()));
        return tabs.browserTabs(processID, false, true, status);
    }
    qint32 authorize(qint32 processID) {
        return ScriptedBrowserTabs(std::make_shared<ExtensionScriptingBridge>(folder()))
            .authorizeBrowser(processID);
    }
    qint32 sleeperID() const { return qint32(sleeper.processId()); }

    QTemporaryDir runtime;
    QProcess sleeper;
    std::vector<std::unique_ptr<QProcess>> hosts;
};

TEST_F(LoneHost, NoProcessIsNoApplication) {
    QProcess gone;
    gone.start("true", QStringList{});
    ASSERT_TRUE(gone.waitForStarted());
    // Taken while the process is known to QProcess, which reports 0 once it has finished. The wait
    // that follows makes sure that the id belongs to a process that has ended.
    const auto processID = qint32(gone.processId());
    ASSERT_TRUE(gone.waitForFinished());
    qint64 status = 0;
    EXPECT_TRUE(read(processID, status).isEmpty());
    // A process that is gone gives a different status from a live one without our extension, which
    // gives -1743 in the next test.
    EXPECT_EQ(status, -600);
}

TEST_F(LoneHost, ProcessWithoutOurExtensionRefuses) {
    qint64 status = 0;
    EXPECT_TRUE(read(sleeperID(), status).isEmpty());
    EXPECT_EQ(status, -1743);
    EXPECT_EQ(authorize(sleeperID()), -1743);
}

// A socket under a browser's name is trusted only when that browser started its host.
TEST_F(LoneHost, HostThatTheBrowserDidNotStartRefuses) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    // The name now claims the sleeper as the browser, while the host's real parent is still the
    // test process. The answer must be the same as if there were no host at all.
    ASSERT_TRUE(QFile::rename(ownSocket(*hosts[0]), socketOf(sleeperID(), *hosts[0])));
    qint64 status = 0;
    EXPECT_TRUE(read(sleeperID(), status).isEmpty());
    EXPECT_EQ(status, -1743);
    EXPECT_EQ(authorize(sleeperID()), -1743);
}

TEST_F(LoneHost, ExtensionThatDoesNotAnswerTimesOut) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    // Authorizing succeeds although nothing here plays the extension. Reading tabs needs the
    // extension's reply, which the test never writes to the host, so the read below ends with the
    // timeout status.
    EXPECT_EQ(authorize(::getpid()), 0);
    qint64 status = 0;
    EXPECT_TRUE(read(::getpid(), status).isEmpty());
    EXPECT_EQ(status, -1712);
    // The request reached the extension's side, framed as native messaging.
    ASSERT_TRUE(hosts[0]->waitForReadyRead(5000));
    // Native messaging puts a length of four bytes before the JSON text, hence the check for more
    // than 4 bytes and the mid(4) below.
    const QByteArray framed = hosts[0]->readAllStandardOutput();
    ASSERT_GT(framed.size(), 4);
    EXPECT_EQ(QJsonDocument::fromJson(framed.mid(4)).object().value("method").toString(),
              "windows");
}

TEST_F(LoneHost, HostRemovesItsSocketWhenItEnds) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    hosts[0]->closeWriteChannel();  // the browser let go of the extension
    ASSERT_TRUE(hosts[0]->waitForFinished(5000));
    EXPECT_FALSE(QFile::exists(ownSocket(*hosts[0])));
}

// Two profiles of one browser: the second profile's host neither takes the first one's socket
// nor removes it when that profile closes.
TEST_F(LoneHost, EachHostOfOneBrowserKeepsItsOwnSocket) {
    ASSERT_NO_FATAL_FAILURE(startHost());
    ASSERT_NO_FATAL_FAILURE(startHost());
    // Both paths are taken while the hosts run, since they depend on the process ids. They are
    // sorted because the order of starting need not be the order as text: 1000 sorts before 999.
    QStringList both{ownSocket(*hosts[0]), ownSocket(*hosts[1])};
    both.sort();
    EXPECT_EQ(TabBridgeFolder::hostSockets(folder(), ::getpid()), both);

    hosts[1]->closeWriteChannel();
    ASSERT_TRUE(hosts[1]->waitForFinished(5000));
    // The closed host's socket is gone from the list and the other host's is still there; the call
    // below shows that this one still answers.
    EXPECT_EQ(TabBridgeFolder::hostSockets(folder(), ::getpid()),
              QStringList{ownSocket(*hosts[0])});
    EXPECT_EQ(authorize(::getpid()), 0);
}

TEST(NativeHostManifests, InstallsForEachBrowserThatIsThere) {
    QTemporaryDir config;
    const QString host = "/opt/Vornic Dededada.app/Contents/Helpers/VornicTabBridge";
    const QString name = QStringLiteral("/NativeMessagingHosts/%1.json").arg(TabBridgeNames::host);
    ASSERT_TRUE(QDir().mkpath(config.filePath("chromium")));
    ASSERT_TRUE(QDir().mkpath(config.filePath("BraveSoftware/Brave-Browser")));
    // A manifest left from an earlier place of the host: installing must replace its path, which
    // the loop below checks.
    ASSERT_TRUE(writeFile(config.filePath("google-chrome") + name, "{\"path\": \"/old\"}"));

    // The same folder serves as configuration and home folder. It has no Firefox folder in either
    // role, so only the Chromium family is expected.
    const QStringList installed = NativeHostManifests::install(host, config.path(), config.path());

    // Sorted because the test does not depend on the order in which browsers are handled.
    QStringList got = installed;
    got.sort();
    EXPECT_EQ(got, (QStringList{config.filePath("BraveSoftware/Brave-Browser") + name,
                                config.filePath("chromium") + name,
                                config.filePath("google-chrome") + name}));
    for (const QString& path : installed) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(manifest.value("path").toString(), host);
        EXPECT_EQ(manifest.value("name").toString(), TabBridgeNames::host);
        // Chromium lets only the extensions listed here connect to the host.
        EXPECT_EQ(manifest.value("allowed_origins").toArray().first().toString(),
                  "chrome-extension://bliblnbogahmegdgakclhjnldkimohpe/");
    }
    // A browser that was never used must not get a folder from the installation.
    EXPECT_FALSE(QFileInfo::exists(config.filePath("vivaldi")));
}

// Firefox keeps its profiles in ~/.mozilla or, since it follows the XDG folders, in
// ~/.config/mozilla, but looks for hosts only in ~/.mozilla/native-messaging-hosts.
TEST(NativeHostManifests, InstallsForFirefoxOnceItWasUsed) {
    struct Case {
        const char* name;
        const char* profiles;  // relative to the scratch folder; nullptr: never used
    };
    for (const Case c : {Case{"neverUsed", nullptr}, Case{"classicFolder", "home/.mozilla"},
                         Case{"xdgFolder", "config/mozilla"}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir root;
        const QDir scratch(root.path());
        // Both parent folders exist in every case, so their presence alone must not be taken as a
        // sign of Firefox.
        ASSERT_TRUE(scratch.mkpath("home") && scratch.mkpath("config"));
        if (c.profiles) {
            ASSERT_TRUE(scratch.mkpath(c.profiles));
        }
        const QString host = "/opt/Vornic Dededada.app/Contents/Helpers/VornicTabBridge";
        // The same for both profile places: with profiles in config/mozilla, home/.mozilla does
        // not exist yet and the installation has to create it.
        const QString expected = scratch.filePath("home/.mozilla/native-messaging-hosts/") +
                                 TabBridgeNames::host + QStringLiteral(".json");

        const QStringList installed = NativeHostManifests::install(host, scratch.filePath("config"),
                                                                   scratch.filePath("home"));

        if (!c.profiles) {
            EXPECT_TRUE(installed.isEmpty()) << installed.join(' ').toStdString();
            // Creating .mozilla here would make a Firefox that was never used look used the next
            // time.
            EXPECT_FALSE(QFileInfo::exists(scratch.filePath("home/.mozilla")));
            continue;
        }
        EXPECT_EQ(installed, QStringList{expected});
        QFile file(expected);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QJsonObject manifest = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(manifest.value("path").toString(), host);
        EXPECT_EQ(manifest.value("name").toString(), TabBridgeNames::host);
        // Firefox names the permitted add-ons by their ids under this key, where Chromium has
        // allowed_origins, so the Chromium key must be absent.
        EXPECT_EQ(manifest.value("allowed_extensions").toArray(),
                  QJsonArray{"tab-bridge@vornic.report"});
        EXPECT_FALSE(manifest.contains("allowed_origins"));
    }
}

}  // namespace
