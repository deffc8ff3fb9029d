#pragma once

#include <memory>

#include "platform/MeetingQuestion.h"
#include "platform/PromptPanel.h"

// Shows the meeting prompt: a small card at the top right of the main screen, in front of
// every window, that never takes the keyboard from the application in use.
class PromptPanels {
public:
    virtual ~PromptPanels() = default;

    // The panel on screen, or nothing when there is no main screen to show it on.
    virtual std::shared_ptr<PromptPanel> show(MeetingQuestion question) = 0;
};
