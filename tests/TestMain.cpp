#include <gtest/gtest.h>

#include <QApplication>
#include <cstdio>

namespace {

// ctest runs each program as one test: a program whose tests all passed but some were skipped
// ends with this status, which tests/CMakeLists.txt declares as "skipped", so that a skip shows
// in ctest's summary instead of passing for a success.
constexpr int someSkipped = 77;

int skippedCount() {
    const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
    int count = 0;
    for (int i = 0; i < unit.total_test_suite_count(); ++i) {
        const ::testing::TestSuite& suite = *unit.GetTestSuite(i);
        for (int j = 0; j < suite.total_test_count(); ++j) {
            const ::testing::TestInfo& test = *suite.GetTestInfo(j);
            if (test.should_run() && test.result()->Skipped()) {
                std::printf("skipped: %s.%s\n", suite.name(), test.name());
                ++count;
            }
        }
    }
    return count;
}

}  // namespace

// Every test program runs with an application object, so that widgets, timers and queued
// signals work as they do in the application.
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    if (status == 0 && skippedCount() > 0) {
        std::fflush(stdout);
        return someSkipped;
    }
    return status;
}
