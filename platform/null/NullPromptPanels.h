#pragma once

#include "platform/PromptPanels.h"

// No screen to show the prompt on: nothing is shown, and the caller is told so.
class NullPromptPanels : public PromptPanels {
public:
    std::shared_ptr<PromptPanel> show(MeetingQuestion) override { return nullptr; }
};
