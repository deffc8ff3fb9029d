#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>
#include <QThread>
#include <QtConcurrent>
#include <csignal>
#include <functional>
#include <memory>

#include "detect/MacSignals.h"
#include "platform/AccessibleWindowList.h"
#include "platform/linux/accessibility/AtspiAccessibilityTree.h"
#include "platform/linux/accessibility/AtspiBus.h"
#include "platform/linux/desktop/ProcRunningApplications.h"
#include "support/MeetingBrowser.h"

using namespace std::chrono_literals;

namespace {

using Element = std::shared_ptr<AccessibleElement>;
using Elements = QList<Element>;

QString textOf(const Element& element, const char* attribute) {
    return element->text(attribute).value_or(QString());
}

// What the meeting signals make of a button: its title and description, lower-cased.
QString label(const Element& element) {
    return (textOf(element, "AXTitle") + " " + textOf(element, "AXDescription")).toLower();
}

// Every element under `root` (itself included) that `wanted` accepts, depth first.
Elements find(const Element& root, const std::function<bool(const Element&)>& wanted) {
    Elements found;
    Elements stack{root};
    for (int visited = 0; !stack.isEmpty() && visited < 5000; ++visited) {
        const Element element = stack.takeLast();
        if (wanted(element)) {
            found.append(element);
        }
        const Elements children = element->elements("AXChildren").value_or(Elements());
        for (auto child = children.rbegin(); child != children.rend(); ++child) {
            stack.append(*child);
        }
    }
    return found;
}

std::function<bool(const Element&)> hasRole(const QString& role) {
    return [role](const Element& element) { return textOf(element, "AXRole") == role; };
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
    const QDeadlineTimer deadline(limit);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

// The accessibility bus launcher's switch that screen readers turn on.
void setAccessibilityEnabled(bool enabled) {
    QDBusMessage message = QDBusMessage::createMethodCall("org.a11y.Bus", "/org/a11y/bus",
                                                          "org.freedesktop.DBus.Properties", "Set");
    message.setArguments(
        {"org.a11y.Status", "IsEnabled", QVariant::fromValue(QDBusVariant(enabled))});
    ASSERT_EQ(QDBusConnection::sessionBus().call(message).type(), QDBusMessage::ReplyMessage);
}

}  // namespace

// Chromium's tree read for real, over its direct connection and through the bus daemon; one
// browser for the whole suite.
class ChromiumAccessibility : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        browser_ = std::make_unique<MeetingBrowser>(VORNIC_MEETING_PAGE);
        // The browser registers on the bus and loads the page in its own time.
        AtspiAccessibilityTree tree;
        ASSERT_TRUE(waitUntil([&] {
            const Element application = tree.application(browser_->browserProcess(), 500ms);
            return application && !meetingWindows(application).isEmpty();
        })) << "Chromium's window never showed the meeting";
    }

    static void TearDownTestSuite() { browser_.reset(); }

    void SetUp() override { browser_->setInCall(true); }

    static Elements meetingWindows(const Element& application) {
        Elements windows;
        for (const Element& window : application->elements("AXWindows").value_or(Elements())) {
            if (textOf(window, "AXDocument") == MeetingBrowser::address) {
                windows.append(window);
            }
        }
        return windows;
    }

    Element application(std::chrono::milliseconds timeout = 500ms) {
        return tree_.application(browser_->browserProcess(), timeout);
    }

    Element meetingWindow() {
        const Element app = application();
        const Elements windows = app ? meetingWindows(app) : Elements();
        return windows.isEmpty() ? nullptr : windows.first();
    }

    Element webArea() {
        const Element window = meetingWindow();
        const Elements areas = window ? find(window, hasRole("AXWebArea")) : Elements();
        for (const Element& area : areas) {
            if (textOf(area, "AXURL") == MeetingBrowser::address) {
                return area;
            }
        }
        return nullptr;
    }

    // The labels of the buttons of the meeting page.
    QStringList buttonLabels() {
        const Element area = webArea();
        QStringList labels;
        for (const Element& button : area ? find(area, hasRole("AXButton")) : Elements()) {
            labels.append(label(button));
        }
        return labels;
    }

    static std::unique_ptr<MeetingBrowser> browser_;
    AtspiAccessibilityTree tree_{1s, GetParam()};
};

std::unique_ptr<MeetingBrowser> ChromiumAccessibility::browser_;

TEST_P(ChromiumAccessibility, TheBrowserProcessServesTheApplication) {
    const Element app = application();
    ASSERT_TRUE(app);
    EXPECT_EQ(app->text("AXRole"), "AXApplication");
    EXPECT_EQ(app->text("AXTitle"), "Chromium");
    EXPECT_TRUE(tree_.trusted());
}

TEST_P(ChromiumAccessibility, WindowsAreFramesThatNameTheirPage) {
    const Element app = application();
    ASSERT_TRUE(app);
    const Elements windows = app->elements("AXWindows").value_or(Elements());
    ASSERT_FALSE(windows.isEmpty());
    for (const Element& window : windows) {
        EXPECT_EQ(window->text("AXRole"), "AXWindow");
    }
    const Element window = meetingWindow();
    ASSERT_TRUE(window);
    EXPECT_TRUE(textOf(window, "AXTitle").startsWith(MeetingBrowser::pageTitle))
        << textOf(window, "AXTitle").toStdString();
}

TEST_P(ChromiumAccessibility, TheWebAreaHasThePageAddressAndTitle) {
    const Element area = webArea();
    ASSERT_TRUE(area);
    EXPECT_EQ(area->text("AXTitle"), MeetingBrowser::pageTitle);
    // Only the page's own documents are web areas: the browser's interface has none.
    const Elements areas = find(meetingWindow(), hasRole("AXWebArea"));
    for (const Element& other : areas) {
        EXPECT_TRUE(textOf(other, "AXURL").startsWith("https://meet.google.com/"));
    }
}

TEST_P(ChromiumAccessibility, ButtonsShowLeavingAndRejoining) {
    const auto shows = [this](const QString& text) {
        return waitUntil([&] {
            const QStringList labels = buttonLabels();
            return labels.filter(text).size() == 1;
        });
    };
    ASSERT_TRUE(shows("leave call")) << buttonLabels().join(" | ").toStdString();
    EXPECT_TRUE(buttonLabels().filter("rejoin").isEmpty());

    browser_->setInCall(false);
    ASSERT_TRUE(shows("rejoin")) << buttonLabels().join(" | ").toStdString();
    EXPECT_TRUE(buttonLabels().filter("leave call").isEmpty());
}

// The meeting signals on the real desktop pieces: the browser found among the running
// processes, its tree read within the sample's budget.
TEST_P(ChromiumAccessibility, TheMeetingSignalsSeeTheCallAndItsEnd) {
    SignalSources sources;
    sources.runningApplications = std::make_shared<ProcRunningApplications>();
    sources.accessibility = std::make_shared<AtspiAccessibilityTree>(1s, GetParam());
    const QString room = QString(MeetingBrowser::address);
    MacSignals::BrowserView view;
    const auto sees = [&](const std::function<bool()>& wanted) {
        return waitUntil([&] {
            view = MacSignals::accessibleRooms(sources);
            return wanted();
        });
    };

    ASSERT_TRUE(sees([&] { return view.rooms.value(room) == "Google Meet" && view.activeMeet; }))
        << view.rooms.keys().join(" ").toStdString();
    EXPECT_TRUE(view.ended.isEmpty());

    browser_->setInCall(false);
    ASSERT_TRUE(sees([&] { return view.ended.contains(room); }))
        << view.rooms.keys().join(" ").toStdString();
    EXPECT_FALSE(view.rooms.contains(room));
    EXPECT_FALSE(view.activeMeet);
}

// Where the desktop gives no window list (Wayland), the browser's frames on the accessibility
// bus stand in for it.
TEST_P(ChromiumAccessibility, TheWindowListFromTheTreeNamesTheBrowsersWindow) {
    AccessibleWindowList list(
        std::make_shared<ProcRunningApplications>([] { return std::nullopt; }),
        std::make_shared<AtspiAccessibilityTree>(1s, GetParam()));
    QList<WindowRecord> windows;
    const auto meeting = [&] {
        return std::find_if(windows.begin(), windows.end(), [](const WindowRecord& window) {
            return window.name.value_or("").contains(MeetingBrowser::pageTitle);
        });
    };
    ASSERT_TRUE(waitUntil([&] {
        windows = list.windows();
        return meeting() != windows.end();
    }));
    EXPECT_EQ(meeting()->ownerPID, browser_->browserProcess());
    EXPECT_EQ(meeting()->layer, 0);
}

// The window in use comes first, whichever it is; Chromium tells which only by its window
// events (its windows' states never say "active" when asked).
TEST_P(ChromiumAccessibility, TheActiveWindowComesFirst) {
    const QString blank = QStringLiteral("data:text/html,<title>Second window</title>");
    // The tree asks the registry for window events once it is on the bus; the browser sends
    // them from then on.
    ASSERT_TRUE(application());
    const std::shared_ptr<AtspiBus> bus = AtspiBus::open(1s);
    ASSERT_TRUE(bus);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const auto events = bus->call({"org.a11y.atspi.Registry", "/org/a11y/atspi/registry"},
                                          "org.a11y.atspi.Registry", "GetRegisteredEvents", {}, 1s);
            if (!events || events->isEmpty()) {
                return false;
            }
            // a(ss): the listener's bus name and the event.
            const QDBusArgument listed = events->first().value<QDBusArgument>();
            bool window = false;
            listed.beginArray();
            while (!listed.atEnd()) {
                QString listener, event;
                listed.beginStructure();
                listed >> listener >> event;
                listed.endStructure();
                window |= event.startsWith("window:", Qt::CaseInsensitive);
            }
            listed.endArray();
            return window;
        },
        30000));
    browser_->openWindow(blank);
    // The X window of the browser titled so, once it is there.
    const auto xWindow = [](const QString& title) {
        QProcess search;
        search.start("xdotool", {"search", "--onlyvisible", "--name", title});
        search.waitForFinished(10000);
        return QString::fromLatin1(search.readAllStandardOutput()).split('\n').first().trimmed();
    };
    const auto firstWindowTitle = [this] {
        const Element app = application();
        const Elements windows = app ? app->elements("AXWindows").value_or(Elements()) : Elements();
        return windows.isEmpty() ? QString() : textOf(windows.first(), "AXTitle");
    };
    for (const QString& title :
         {QStringLiteral("Second window"), QString(MeetingBrowser::pageTitle),
          QStringLiteral("Second window")}) {
        QString window;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !(window = xWindow(title)).isEmpty(); }, 30000))
            << "no window titled " << title.toStdString();
        QProcess::execute("xdotool", {"windowfocus", "--sync", window});
        // The events reach the tree on this thread's event loop.
        EXPECT_TRUE(QTest::qWaitFor([&] { return firstWindowTitle().contains(title); }, 30000))
            << title.toStdString() << " is not first but " << firstWindowTitle().toStdString();
    }
    // Closed as a user does, in the window that has the keyboard (a key sent to a window that
    // has not is a synthetic event, which Chromium may ignore).
    QProcess::execute("xdotool", {"windowfocus", "--sync", xWindow("Second window"), "key",
                                  "--clearmodifiers", "ctrl+w"});
    EXPECT_TRUE(QTest::qWaitFor([&] { return xWindow("Second window").isEmpty(); }, 30000));
}

TEST_P(ChromiumAccessibility, TheAddressBarIsATextFieldDescribedAsAddress) {
    const Element window = meetingWindow();
    ASSERT_TRUE(window);
    const Elements bars = find(window, [](const Element& element) {
        const QString role = textOf(element, "AXRole");
        return (role == "AXTextField" || role == "AXComboBox") &&
               textOf(element, "AXDescription").toLower().contains("address");
    });
    ASSERT_EQ(bars.size(), 1);
    EXPECT_TRUE(textOf(bars.first(), "AXValue").contains("meet.google.com/abc-defg-hij"))
        << textOf(bars.first(), "AXValue").toStdString();
}

// The browser's own search finds what walking its children finds, in the same order, and
// stops at the limit.
TEST_P(ChromiumAccessibility, SearchFindsWhatTheWalkFinds) {
    const QStringList roles{"AXWebArea", "AXTextField", "AXComboBox", "AXButton"};
    const auto describe = [](const Elements& elements) {
        QStringList lines;
        for (const Element& element : elements) {
            lines.append(textOf(element, "AXRole") + ": " + label(element));
        }
        return lines;
    };
    QStringList searched, walked;
    ASSERT_TRUE(waitUntil([&] {
        const Element window = meetingWindow();
        const auto found = window ? window->search(roles, 5000) : std::nullopt;
        searched = found ? describe(*found) : QStringList();
        walked = window ? describe(find(window,
                                        [&](const Element& element) {
                                            return element != window &&
                                                   roles.contains(textOf(element, "AXRole"));
                                        }))
                        : QStringList();
        // The page reaches its call state (the leave button) before the two are compared.
        const bool inCall =
            searched.filter(QRegularExpression("^AXButton: .*leave call")).size() == 1;
        return inCall && searched == walked;
    })) << searched.join(" | ").toStdString()
        << "\n"
        << walked.join(" | ").toStdString();
    EXPECT_TRUE(searched.filter(QRegularExpression("^AXButton: .*leave call")).size() == 1);
    EXPECT_EQ(searched.filter(QRegularExpression("^AXWebArea: ")).size(), 1);

    const Element window = meetingWindow();
    ASSERT_TRUE(window);
    const auto firstTwo = window->search({"AXButton"}, 2);
    ASSERT_TRUE(firstTwo);
    EXPECT_EQ(describe(*firstTwo), searched.filter(QRegularExpression("^AXButton: ")).mid(0, 2));
}

TEST_P(ChromiumAccessibility, AttributesThatDoNotApplyAreMissing) {
    const Element app = application();
    const Element window = meetingWindow();
    ASSERT_TRUE(app && window);
    struct Case {
        Element element;
        const char* attribute;
    };
    for (const Case& c : {Case{window, "AXURL"}, Case{window, "AXNoSuchAttribute"},
                          Case{window, "AXChildren"}, Case{app, "AXDocument"}}) {
        EXPECT_EQ(c.element->text(c.attribute), std::nullopt) << c.attribute;
    }
    for (const Case& c : {Case{window, "AXWindows"}, Case{window, "AXTitle"}}) {
        EXPECT_EQ(c.element->elements(c.attribute), std::nullopt) << c.attribute;
    }
}

// The shape read from the application's snapshot is the one its objects give one by one.
TEST_P(ChromiumAccessibility, TheSnapshotShowsTheTreeAsItIs) {
    AtspiAccessibilityTree live(1s, GetParam(), false);
    const auto shape = [](const Element& application) {
        QStringList lines;
        for (const Element& window : application->elements("AXWindows").value_or(Elements())) {
            find(window, [&](const Element& element) {
                lines.append(
                    textOf(element, "AXRole") + " " +
                    QString::number(element->elements("AXChildren").value_or(Elements()).size()));
                return false;
            });
        }
        return lines;
    };
    QStringList snapshotted, asked;
    ASSERT_TRUE(waitUntil([&] {
        const Element withSnapshot = application();
        const Element withoutSnapshot = live.application(browser_->browserProcess(), 500ms);
        snapshotted = withSnapshot ? shape(withSnapshot) : QStringList();
        asked = withoutSnapshot ? shape(withoutSnapshot) : QStringList();
        return !asked.isEmpty() && snapshotted == asked;
    })) << snapshotted.join(", ").toStdString()
        << "\n"
        << asked.join(", ").toStdString();
}

TEST_P(ChromiumAccessibility, AProcessWithoutATreeHasNoApplication) {
    EXPECT_EQ(tree_.application(browser_->serverProcess(), 500ms), nullptr);
    EXPECT_EQ(tree_.application(0x7ffffff0, 500ms), nullptr);
}

// The detection reads on a pool thread while the main thread is busy: no event loop runs.
TEST_P(ChromiumAccessibility, ReadsNeedNoEventLoop) {
    QFuture<QStringList> labels = QtConcurrent::run([this] { return buttonLabels(); });
    labels.waitForFinished();
    EXPECT_EQ(labels.result().filter("leave call").size(), 1);
}

// Every read from the application element, and from the elements reached from it, gives up after
// the application's messaging time-out when the browser does not answer.
TEST_P(ChromiumAccessibility, ABrowserThatDoesNotAnswerTimesOut) {
    constexpr auto timeout = 300ms;
    const Element app = application(timeout);
    ASSERT_TRUE(app);
    const Element window = app->elements("AXWindows").value_or(Elements()).value(0);
    ASSERT_TRUE(window);
    ::kill(pid_t(browser_->browserProcess()), SIGSTOP);
    QElapsedTimer clock;
    for (const Element& element : {app, window}) {
        clock.start();
        EXPECT_EQ(element->text("AXTitle"), std::nullopt);
        EXPECT_GE(clock.elapsed(), timeout.count() - 50);
        EXPECT_LT(clock.elapsed(), timeout.count() + 1000);
    }
    ::kill(pid_t(browser_->browserProcess()), SIGCONT);
    EXPECT_TRUE(waitUntil([&] { return window->text("AXTitle").has_value(); }));
}

// With the desktop's switch off, applications keep their trees to themselves. Turning it off
// stops the bus: run on a bus of its own (tests/CMakeLists.txt).
INSTANTIATE_TEST_SUITE_P(Connections, ChromiumAccessibility, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Direct" : "ThroughTheBus"; });

TEST(AccessibilityTrust, FollowsTheDesktopSwitch) {
    AtspiAccessibilityTree tree;
    EXPECT_TRUE(tree.trusted());
    setAccessibilityEnabled(false);
    EXPECT_FALSE(tree.trusted());
    setAccessibilityEnabled(true);
}

// Run on a session bus without the accessibility bus launcher (tests/CMakeLists.txt).
TEST(AccessibilityWithoutBus, NothingIsTrustedOrFound) {
    AtspiAccessibilityTree tree(500ms);
    EXPECT_FALSE(tree.trusted());
    EXPECT_EQ(tree.application(QCoreApplication::applicationPid(), 200ms), nullptr);
}
