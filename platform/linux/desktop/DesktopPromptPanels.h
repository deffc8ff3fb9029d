#pragma once

#include <QRect>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "platform/PromptPanels.h"

// The meeting prompt on a Linux desktop: the card that `content` builds for a question, in a
// floating window at the top right of the screen that holds the active window (`activeFrame`,
// in the display's pixels), else of the primary screen.
class DesktopPromptPanels : public PromptPanels {
public:
    using Content = std::function<std::unique_ptr<QWidget>(MeetingQuestion)>;
    using ActiveFrame = std::function<std::optional<QRect>()>;

    explicit DesktopPromptPanels(Content content, ActiveFrame activeFrame = {});

    std::shared_ptr<PromptPanel> show(MeetingQuestion question) override;

private:
    Content content_;
    ActiveFrame activeFrame_;
};
