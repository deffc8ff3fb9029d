#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "app/MeetingPrompt.h"
#include "app/Palette.h"
#include "platform/linux/desktop/DesktopPromptPanels.h"
#include "platform/linux/desktop/PromptWindow.h"

// The prompt's floating window on a real X display: where it goes, that it takes no focus,
// and what it looks like on a light and on a dark desktop (VORNIC_SCREENSHOTS=DIR keeps
// screenshots there).

namespace {

DesktopPromptPanels cardPanels() {
    return DesktopPromptPanels([](MeetingQuestion question) {
        return std::make_unique<MeetingPrompt>(std::move(question));
    });
}

// The window that has the X server's input focus. The reply also proves that the server has
// handled every request this application sent before it (drawing, focus, mapping).
xcb_window_t serverFocus() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11->connection();
    xcb_get_input_focus_reply_t* reply =
        xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const xcb_window_t focus = reply ? reply->focus : xcb_window_t(XCB_WINDOW_NONE);
    free(reply);
    return focus;
}

PromptWindow* shownWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QLatin1String("promptPanel") && widget->isVisible()) {
            return static_cast<PromptWindow*>(widget);
        }
    }
    return nullptr;
}

}  // namespace

TEST(PromptPanel, ShowsAtTheTopRightWithoutTakingFocusAndGoesWhenClosed) {
    QWidget application;
    application.setWindowTitle(QStringLiteral("Meeting application"));
    application.resize(400, 300);
    application.show();
    application.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&application));

    DesktopPromptPanels panels = cardPanels();
    std::shared_ptr<PromptPanel> panel = panels.show(MeetingQuestion{"Zoom", false, false, {}, {}});
    ASSERT_TRUE(panel);
    PromptWindow* window = shownWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_EQ(window->frameGeometry(), QRect(area.right() + 1 - 366, area.top() + 16, 350, 170));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_TRUE(window->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // Mapping it was the last thing asked of the server: the focus is where it was.
    EXPECT_EQ(serverFocus(), application.winId());
    EXPECT_EQ(QApplication::activeWindow(), &application);

    QPointer<PromptWindow> gone(window);
    panel->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 2000));
}

TEST(PromptPanel, LooksTheSameOnALightAndOnADarkDesktop) {
    QTemporaryDir scratch;
    const QString kept = qEnvironmentVariable("VORNIC_SCREENSHOTS");
    const QString folder = kept.isEmpty() ? scratch.path() : kept;
    QDir().mkpath(folder);
    const QPalette before = QApplication::palette();
    for (const Appearance appearance : {Appearance::Light, Appearance::Dark}) {
        QApplication::setPalette(Palette::windowPalette(appearance));
        // The desktop behind it, in the system's look.
        QWidget desktop;
        desktop.setGeometry(QGuiApplication::primaryScreen()->geometry());
        desktop.setAutoFillBackground(true);
        desktop.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&desktop));
        DesktopPromptPanels panels = cardPanels();
        for (const bool ending : {false, true}) {
            auto panel =
                panels.show(MeetingQuestion{ending ? "" : "Google Meet", ending, ending, {}, {}});
            PromptWindow* window = shownWindow();
            ASSERT_NE(window, nullptr);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
            // Drawn now, and on the screen once the server has answered what came after.
            window->repaint();
            serverFocus();
            const QRect around = window->frameGeometry().adjusted(-16, -16, 16, 16);
            const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(
                0, around.x(), around.y(), around.width(), around.height());
            const QString name =
                QStringLiteral("%1/prompt-%2-%3.png")
                    .arg(folder, appearance == Appearance::Light ? "light" : "dark",
                         ending ? "end" : "offer");
            EXPECT_TRUE(shot.save(name)) << name.toStdString();
            // Inside the card, beside its border: its own dark colour on either desktop.
            EXPECT_EQ(shot.toImage().pixelColor(16 + 6, 16 + 85).name(),
                      MeetingPrompt::background().name());
            QPointer<PromptWindow> gone(window);
            panel->close();
            ASSERT_TRUE(QTest::qWaitFor([&] { return gone.isNull(); }, 5000));
        }
    }
    QApplication::setPalette(before);
}
