#include <gtest/gtest.h>

#include <memory>

#include "fakes/FakeWindowList.h"
#include "platform/CombinedWindowList.h"
#include "support/QtPrinters.h"

namespace {

WindowRecord window(qint64 pid, const QString& name, std::optional<qint64> layer = 0) {
    return WindowRecord{layer, pid, name};
}

struct CombinedCase {
    const char* name;
    QList<WindowRecord> x11;         // Xwayland's window list
    QList<WindowRecord> accessible;  // the frames on the accessibility bus
    QList<WindowRecord> expected;
};

void PrintTo(const CombinedCase& c, std::ostream* os) {
    *os << c.name;
}

class CombinedWindows : public ::testing::TestWithParam<CombinedCase> {};

}  // namespace

TEST_P(CombinedWindows, HoldEachWindowOnceInTheOrderOfTheLists) {
    auto x11 = std::make_shared<FakeWindowList>();
    auto accessible = std::make_shared<FakeWindowList>();
    x11->list = GetParam().x11;
    accessible->list = GetParam().accessible;
    CombinedWindowList combined({x11, accessible});
    EXPECT_EQ(combined.windows(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CombinedWindows,
    ::testing::Values(
        CombinedCase{"bothEmpty", {}, {}, {}},
        CombinedCase{"onlyXwayland", {window(7, "Zoom Meeting")}, {}, {window(7, "Zoom Meeting")}},
        CombinedCase{"onlyWayland", {}, {window(9, "Meet")}, {window(9, "Meet")}},
        CombinedCase{"union",
                     {window(7, "Zoom Meeting"), window(8, "Terminal")},
                     {window(9, "Meet")},
                     {window(7, "Zoom Meeting"), window(8, "Terminal"), window(9, "Meet")}},
        // An X11 client that also speaks to the accessibility bus is one window, with the
        // layer that the X11 list knows.
        CombinedCase{"sameWindowInBoth",
                     {window(7, "Zoom Meeting", 4)},
                     {window(7, "Zoom Meeting")},
                     {window(7, "Zoom Meeting", 4)}},
        CombinedCase{"sameTitleOtherOwner",
                     {window(7, "Meeting")},
                     {window(9, "Meeting")},
                     {window(7, "Meeting"), window(9, "Meeting")}},
        // Two windows of one owner with one title in one list are two windows.
        CombinedCase{"twinsInOneList",
                     {window(7, "Chat"), window(7, "Chat")},
                     {window(7, "Chat")},
                     {window(7, "Chat"), window(7, "Chat")}},
        // Windows whose owner or title could not be read are never taken for one another.
        CombinedCase{"unknownOwners",
                     {WindowRecord{0, std::nullopt, QString("Call")}},
                     {WindowRecord{0, std::nullopt, QString("Call")}},
                     {WindowRecord{0, std::nullopt, QString("Call")},
                      WindowRecord{0, std::nullopt, QString("Call")}}}),
    [](const auto& info) { return std::string(info.param.name); });
