/*
 * Checks the notes that checkChrome writes while it looks for Chrome, asks for permission and
 * reads its tabs. A fake list of running applications and a fake tab reader stand in for the
 * desktop; the reader answers from fixed fields and logs the process IDs and the thread it was
 * called on. Each table row sets those answers and lists the notes expected, in order. A final
 * test runs the check on null objects in place of missing sources.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QStringList>
#include <QThread>

#include "detect/ChromeCheck.h"
#include "platform/null/NullObjects.h"
#include "support/Await.h"
#include "support/QtPrinters.h"

namespace {

class ChromeOnly : public RunningApplications {
public:
    QList<RunningApplication> chrome;

    QList<RunningApplication> runningApplications() override { return chrome; }
    std::optional<RunningApplication> application(qint64 processID) override {
        for (const RunningApplication& application : chrome) {
            if (application.processID == processID) {
                return application;
            }
        }
        return std::nullopt;
    }
    QList<RunningApplication> applications(const QString& bundleID) override {
        // Compared without case, so a caller may spell the identifier either way; for any other
        // browser the list is empty.
        return bundleID.compare("com.google.Chrome", Qt::CaseInsensitive) == 0
                   ? chrome
                   : QList<RunningApplication>{};
    }
};

// Answers as one browser would; remembers what it was asked.
class AnsweringTabs : public BrowserTabs {
public:
    qint32 permission = 0;
    QList<QStringList> entries;
    qint64 status = 0;
    QList<qint32> authorized;
    QList<bool> backgrounds;
    QList<qint32> read;
    bool onMainThread = false;  // the browser was asked from the window's thread

    QList<QStringList> browserTabs(qint32 processID, bool, bool background, qint64& out) override {
        noteThread();
        read.append(processID);
        backgrounds.append(background);
        // The status goes out beside the entries and does not empty them, which lets a row combine
        // a failed read with tabs that look usable.
        out = status;
        return entries;
    }
    // Once set, the flag stays set, so a single call from the application's thread is enough to
    // fail the test, whichever call it was.
    void noteThread() { onMainThread |= QThread::currentThread() == qApp->thread(); }

    qint32 authorizeBrowser(qint32 processID) override {
        noteThread();
        authorized.append(processID);
        return permission;
    }
};

// Must stay above checkCases: objects in one source file are initialised in order of definition,
// and the table copies this text at start-up.
const QString checking = "Проверяем доступ к Chrome…";

// One run of the check: what the desktop answers and the notes it must lead to. The defaults
// describe a running Chrome that permits access and has no tabs.
struct CheckCase {
    const char* name;
    bool running = true;
    qint32 permission = 0;
    QList<QStringList> entries;
    qint64 status = 0;
    QStringList notes;
};

std::ostream& operator<<(std::ostream& out, const CheckCase& c) {
    return out << c.name;
}

// The rows follow the check from its earliest exit to its full result. NotRunning ends before the
// progress note, so only its list lacks it. TabsNotRead holds a Meet address and still reports a
// failure, because the status outranks the entries. EndedMeetingIsNoRoom has a Meet address too,
// but its title rules it out. Two Meet tabs give one name, and Zoom before Google Meet comes out
// sorted.
const CheckCase checkCases[] = {
    {"NotRunning", false, 0, {}, 0, {"Сначала откройте Google Chrome."}},
    {"Refused",
     true,
     -1743,
     {},
     0,
     {checking,
      "macOS запретила доступ. В разделе «Автоматизация» включите Google Chrome для Vornic "
      "Dededada."}},
    {"OtherCode", true, -600, {}, 0, {checking, "Не удалось получить доступ к Chrome (код -600)."}},
    {"TabsNotRead",
     true,
     0,
     {{"https://meet.google.com/abc-defg-hij", "Meet"}},
     -1712,
     {checking, "Не удалось прочитать вкладки Chrome. Откройте окно Chrome и повторите проверку."}},
    {"NoRooms",
     true,
     0,
     {{"https://docs.example.test/page", "Docs"}},
     0,
     {checking,
      "Доступ к Chrome есть. В активных вкладках окон нет адреса поддерживаемого звонка."}},
    {"EndedMeetingIsNoRoom",
     true,
     0,
     {{"https://meet.google.com/abc-defg-hij", "You left the meeting"}},
     0,
     {checking,
      "Доступ к Chrome есть. В активных вкладках окон нет адреса поддерживаемого звонка."}},
    {"TwoMeetWindowsNamedOnce",
     true,
     0,
     {{"https://meet.google.com/abc-defg-hij", "Meet"},
      {"https://meet.google.com/xyz-abcd-efg", "Meet"}},
     0,
     {checking, "Chrome: обнаружена встреча в Google Meet."}},
    {"ProvidersSorted",
     true,
     0,
     {{"https://us02web.zoom.us/j/123456789", "Zoom"},
      {"https://meet.google.com/abc-defg-hij", "Meet"}},
     0,
     {checking, "Chrome: обнаружена встреча в Google Meet, Zoom."}},
};

class ChromeCheckNotes : public ::testing::TestWithParam<CheckCase> {};

TEST_P(ChromeCheckNotes, WritesEachStep) {
    const CheckCase& c = GetParam();
    auto running = std::make_shared<ChromeOnly>();
    if (c.running) {
        // Two processes share the identifier, and the expectations below allow only 314 to be
        // asked and read.
        running->chrome = {{314, "com.google.Chrome", "Google Chrome", true},
                           {315, "com.google.Chrome", "Google Chrome", false}};
    }
    auto tabs = std::make_shared<AnsweringTabs>();
    tabs->permission = c.permission;
    tabs->entries = c.entries;
    tabs->status = c.status;
    SignalSources sources;
    sources.runningApplications = running;
    sources.browserTabs = tabs;
    QStringList notes;
    // The check is asynchronous; notes is captured by reference and compared only after await has
    // seen it through.
    test::await(checkChrome(sources, [&notes](const QString& note) { notes.append(note); }));

    EXPECT_EQ(notes, c.notes);
    EXPECT_EQ(tabs->authorized, c.running ? QList<qint32>{314} : QList<qint32>{});
    // Tabs may be read only after permission was given with code 0. A refusal leaves the log of
    // reads empty, although authorizeBrowser was called once.
    const bool permitted = c.running && c.permission == 0;
    EXPECT_EQ(tabs->read, permitted ? QList<qint32>{314} : QList<qint32>{});
    // The read is made without background tabs, which matches the notes that speak of active tabs
    // only.
    EXPECT_EQ(tabs->backgrounds, permitted ? QList<bool>{false} : QList<bool>{});
    // Both calls can block until the browser or the user answers, so neither may run on the
    // window's thread.
    EXPECT_FALSE(tabs->onMainThread);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChromeCheckNotes, ::testing::ValuesIn(checkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A desktop without the sources (none could be made) has their null objects in their place: a
// Chrome that cannot be found or read, never a crash.
TEST(ChromeCheck, WithoutSourcesSaysSoInsteadOfFailing) {
    QStringList notes;
    const auto note = [&notes](const QString& text) { notes.append(text); };
    // With no source at all the null list of applications is empty, so the check ends at its first
    // step.
    test::await(checkChrome(withNullObjects(SignalSources{}), note));
    EXPECT_EQ(notes, QStringList{"Сначала откройте Google Chrome."});

    // Now Chrome is found but there is no tab reader. The null reader's permission code, -600,
    // takes the same path as any other code that is not a refusal.
    auto running = std::make_shared<ChromeOnly>();
    running->chrome = {{314, "com.google.Chrome", "Google Chrome", true}};
    SignalSources onlyApplications;
    onlyApplications.runningApplications = running;
    // The callback appends to the same list, so the note of the first run has to go before the
    // second.
    notes.clear();
    test::await(checkChrome(withNullObjects(onlyApplications), note));
    EXPECT_EQ(notes, (QStringList{"Проверяем доступ к Chrome…",
                                  "Не удалось получить доступ к Chrome (код -600)."}));
}

}  // namespace
