#include "platform/linux/desktop/DesktopPromptPanels.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "platform/linux/desktop/ActiveScreen.h"
#include "platform/linux/desktop/PromptWindow.h"

namespace {

// The window on screen until closed, or until the handle goes.
class WindowPanel : public PromptPanel {
public:
    explicit WindowPanel(PromptWindow* window) : window_(window) {}
    ~WindowPanel() override { close(); }

    void close() override {
        if (window_) {
            window_->hide();
            // Later: the close may come from a click on the card itself.
            window_->deleteLater();
            window_ = nullptr;
        }
    }

private:
    QPointer<PromptWindow> window_;
};

}  // namespace

DesktopPromptPanels::DesktopPromptPanels(Content content, ActiveFrame activeFrame)
    : content_(std::move(content)), activeFrame_(std::move(activeFrame)) {}

std::shared_ptr<PromptPanel> DesktopPromptPanels::show(MeetingQuestion question) {
    QScreen* screen = ActiveScreen::of(activeFrame_ ? activeFrame_() : std::nullopt);
    if (!screen || !content_) {
        return nullptr;
    }
    auto* window = new PromptWindow(content_(std::move(question)));
    window->placeOn(screen);
    window->show();
    window->raise();
    return std::make_shared<WindowPanel>(window);
}
