/*
 * Runs the browser tab walk against a browser put together from several scripted hosts, and checks
 * the merged tab list and the status that comes back. Each case's scripts go into a bridge, which
 * wraps them in a BrowserHosts whenever the walk asks for the application; the entries found are
 * then compared in order with the case's. A second test leaves the fakes aside and binds real
 * sockets in a temporary folder, to check which file names count as hosts of one browser process.
 */
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstring>

#include "detect/ScriptedBrowserTabs.h"
#include "fakes/FakeScriptingBridge.h"
#include "platform/base/OwnedFd.h"
#include "platform/linux/tabbridge/BrowserHosts.h"
#include "platform/linux/tabbridge/TabBridgeFolder.h"
#include "support/QtPrinters.h"

// A browser read through the hosts of its profiles, each a scripted fake, by the same walk over
// windows and tabs as the application's.
namespace {

const QString meet = "https://meet.google.com/abc-defg-hij";
const QString teams = "https://teams.microsoft.com/l/meetup-join/19-meeting-abc/0";
const QString zoom = "https://us02web.zoom.us/j/123456789";
const QString docs = "https://docs.example.test/page";

// Must build the title exactly as entry() does, since the results are compared as whole pairs of
// url and title.
ScriptedTab tab(const QString& url) {
    return ScriptedTab{url, "title of " + url};
}
QStringList entry(const QString& url) {
    return {url, "title of " + url};
}

FakeBrowserScript answering(QList<FakeWindow> windows) {
    return FakeBrowserScript{std::move(windows), 0, false};
}
// The meeting tab stays in the script although listing the windows fails, so a walk that ignored
// the code would show an extra entry.
FakeBrowserScript failingWindows(qint64 code) {
    return FakeBrowserScript{{FakeWindow{{tab(meet)}, 0}}, code, false};
}
// Here the code is 0 and only the flag is set; the walk is expected to turn this into -1708.
const FakeBrowserScript unreadableWindows{{FakeWindow{{tab(meet)}, 0}}, 0, true};
FakeWindow failingWindow(qint64 code) {
    return FakeWindow{{tab(meet)}, 0, code, false};
}

// Every host is a fake of its own; all of them make one browser.
class HostsBridge : public ScriptingBridge {
public:
    explicit HostsBridge(std::vector<FakeBrowserScript> hosts) : hosts_(std::move(hosts)) {}

    // Makes new fakes at each call because BrowserHosts takes them over; the scripts stay here for
    // the next call.
    std::unique_ptr<ScriptableBrowser> application(qint32, bool) override {
        std::vector<std::unique_ptr<ScriptableBrowser>> hosts;
        for (const FakeBrowserScript& host : hosts_) {
            hosts.push_back(std::make_unique<FakeScriptableBrowser>(host, asked));
        }
        return std::make_unique<BrowserHosts>(std::move(hosts));
    }
    qint32 permissionToAutomate(qint32) override { return 0; }

    QList<qint64> asked;

private:
    std::vector<FakeBrowserScript> hosts_;
};

struct HostsCase {
    const char* name;
    std::vector<FakeBrowserScript> hosts;
    // True reads the background tabs too, false only the active one: with the tabs docs and zoom
    // and active index 1, only zoom is expected.
    bool background;
    QList<QStringList> entries;
    qint64 status;
};

std::ostream& operator<<(std::ostream& out, const HostsCase& c) {
    return out << c.name;
}

// A host's failure is weighed against the others: a refusal (-1743) disappears when another host
// answers, while silence (-1712) or an unreadable reply (-1708) stays as the status beside the
// tabs that were read. A window that fails in a host still counted ends the walk there:
// OnlyHostGoneAfterListingRefuses keeps teams but not zoom, which comes after the failing window.
const HostsCase hostsCases[] = {
    // The fakes number their windows alike: each read must reach its own profile's window.
    {"EveryProfilesTabsThoughWindowNumbersRepeat",
     {answering({FakeWindow{{tab(docs), tab(teams)}, 0}}),
      answering({FakeWindow{{tab(zoom)}, 0}, FakeWindow{{tab(meet)}, 0}})},
     true,
     {entry(docs), entry(teams), entry(zoom), entry(meet)},
     0},
    {"ActiveTabOfEveryProfilesWindows",
     {answering({FakeWindow{{tab(docs), tab(teams)}, 0}}),
      answering({FakeWindow{{tab(docs), tab(zoom)}, 1}})},
     false,
     {entry(docs), entry(zoom)},
     0},
    {"NoHostRefuses", {}, true, {}, -1743},
    {"EveryHostRefusing", {failingWindows(-1743), failingWindows(-1743)}, true, {}, -1743},
    // A host left behind by a profile that closed, or one not to trust.
    {"RefusingHostLeftOut",
     {failingWindows(-1743), answering({FakeWindow{{tab(teams)}, 0}})},
     true,
     {entry(teams)},
     0},
    {"HostGoneAfterListingItsWindowsLeftOut",
     {answering({failingWindow(-1743), failingWindow(-1743)}),
      answering({FakeWindow{{tab(teams)}, 0}})},
     true,
     {entry(teams)},
     0},
    {"OnlyHostGoneAfterListingRefuses",
     {answering({FakeWindow{{tab(teams)}, 0}, failingWindow(-1743), FakeWindow{{tab(zoom)}, 0}})},
     true,
     {entry(teams)},
     -1743},
    // A profile that did not answer may hold the meeting: the others are read, the browser is
    // not counted as read.
    {"SilentHostReadAfterTheOthers",
     {failingWindows(-1712), answering({FakeWindow{{tab(teams)}, 0}, FakeWindow{{tab(zoom)}, 0}})},
     true,
     {entry(teams), entry(zoom)},
     -1712},
    {"UnreadableHostReadAfterTheOthers",
     {unreadableWindows, answering({FakeWindow{{tab(teams)}, 0}, FakeWindow{{tab(zoom)}, 0}})},
     true,
     {entry(teams), entry(zoom)},
     -1708},
    {"SilentWindowOfAnsweringHostCounts",
     {answering({failingWindow(-1712)}), answering({FakeWindow{{tab(teams)}, 0}})},
     true,
     {},
     -1712},
    {"SilentRatherThanRefusedWhenNoneAnswers",
     {failingWindows(-1743), failingWindows(-1712)},
     true,
     {},
     -1712},
};

class BrowserHostsWalk : public ::testing::TestWithParam<HostsCase> {};

TEST_P(BrowserHostsWalk, MergesTheProfilesOfOneBrowser) {
    const HostsCase& c = GetParam();
    ScriptedBrowserTabs tabs(std::make_shared<HostsBridge>(c.hosts));
    // No case expects 1, so a walk that leaves the status unset fails.
    qint64 status = 1;
    const QList<QStringList> found = tabs.browserTabs(7, false, c.background, status);
    EXPECT_EQ(found, c.entries);
    EXPECT_EQ(status, c.status);
}

// The test names come from the table, and GoogleTest accepts only letters, digits and underscores
// there, without duplicates.
INSTANTIATE_TEST_SUITE_P(Cases, BrowserHostsWalk, ::testing::ValuesIn(hostsCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Binding is what creates the socket file, and it fails if the path already exists. The descriptor
// is kept in the caller's vector.
bool listening(const QString& path, std::vector<std::unique_ptr<OwnedFd>>& sockets) {
    const QByteArray name = QFile::encodeName(path);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    sockets.push_back(std::make_unique<OwnedFd>(::socket(AF_UNIX, SOCK_STREAM, 0)));
    return ::bind(sockets.back()->get(), reinterpret_cast<const sockaddr*>(&address),
                  sizeof address) == 0;
}

// Each host's socket carries the browser's process and its own; another browser whose number
// starts or ends alike is not mixed in.
TEST(TabBridgeFolder, ListsTheSocketsOfEveryHostOfOneBrowser) {
    QTemporaryDir folder;
    std::vector<std::unique_ptr<OwnedFd>> sockets;
    for (const QString name :
         {"browser-12-100.sock", "browser-12-7.sock", "browser-12.sock", "browser-123-5.sock",
          "browser-112-5.sock", "browser-1-12.sock", "browser-12-x.sock", "browser-12-5.sock.old",
          "xbrowser-12-5.sock"}) {
        ASSERT_TRUE(listening(folder.filePath(name), sockets)) << name.toStdString();
    }
    EXPECT_EQ(TabBridgeFolder::socketPath(folder.path(), 12, 7),
              folder.filePath("browser-12-7.sock"));
    // In text order '1' comes before '7' and '-' before '.', so host 100 precedes host 7 and the
    // name without a host number comes last.
    EXPECT_EQ(
        TabBridgeFolder::hostSockets(folder.path(), 12),
        (QStringList{folder.filePath("browser-12-100.sock"), folder.filePath("browser-12-7.sock"),
                     folder.filePath("browser-12.sock")}));
    EXPECT_TRUE(TabBridgeFolder::hostSockets(folder.path(), 99).isEmpty());
}

}  // namespace
