#pragma once

#include <QWidget>
#include <functional>
#include <memory>

#include "platform/PromptPanels.h"

// The meeting prompt on a Linux desktop: the card that `content` builds for a question, in a
// floating window at the top right of the primary screen.
class DesktopPromptPanels : public PromptPanels {
public:
    using Content = std::function<std::unique_ptr<QWidget>(MeetingQuestion)>;

    explicit DesktopPromptPanels(Content content);

    std::shared_ptr<PromptPanel> show(MeetingQuestion question) override;

private:
    Content content_;
};
