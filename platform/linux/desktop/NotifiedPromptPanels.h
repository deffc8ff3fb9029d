#pragma once

#include <QDBusConnection>
#include <functional>
#include <memory>

#include "platform/PromptPanels.h"
#include "platform/linux/desktop/NoticePromptPanel.h"

// The meeting prompt as desktop notifications, for a desktop where a window of ours would take
// the keyboard from the meeting: a Wayland client cannot ask not to be focused, and GNOME
// focuses every new window. See NoticePromptPanel.
class NotifiedPromptPanels : public PromptPanels {
public:
    using Words = std::function<NoticePromptPanel::Wording(const MeetingQuestion&)>;

    NotifiedPromptPanels(Words words, std::shared_ptr<PromptPanels> fallback,
                         QDBusConnection bus = QDBusConnection::sessionBus());

    std::shared_ptr<PromptPanel> show(MeetingQuestion question) override;

private:
    Words words_;
    std::shared_ptr<PromptPanels> fallback_;
    QDBusConnection bus_;
};
