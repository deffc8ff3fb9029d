#pragma once

// A floating panel on screen that asks the user one question.
class PromptPanel {
public:
    virtual ~PromptPanel() = default;

    // Orders the panel off the screen; closing it again does nothing.
    virtual void close() = 0;
};
