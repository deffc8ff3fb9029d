#pragma once

#include <QList>

#include "platform/PromptPanels.h"

// A prompt "on screen": the question it was shown with, and whether it has been closed.
class FakePromptPanel : public PromptPanel {
public:
    void close() override { closed = true; }

    MeetingQuestion question;
    bool closed = false;
};

// Remembers every prompt shown; with `screen` off there is no main screen to show one on.
class FakePromptPanels : public PromptPanels {
public:
    std::shared_ptr<PromptPanel> show(MeetingQuestion question) override {
        if (!screen) {
            return nullptr;
        }
        auto panel = std::make_shared<FakePromptPanel>();
        panel->question = std::move(question);
        shown.append(panel);
        return panel;
    }

    // The prompts not yet closed.
    QList<std::shared_ptr<FakePromptPanel>> open() const {
        QList<std::shared_ptr<FakePromptPanel>> panels;
        for (const auto& panel : shown) {
            if (!panel->closed) {
                panels.append(panel);
            }
        }
        return panels;
    }

    QList<std::shared_ptr<FakePromptPanel>> shown;
    bool screen = true;
};
