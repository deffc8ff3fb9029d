#pragma once

#include <QString>
#include <functional>

// What the meeting prompt asks: to record a detected meeting (the offer) or to end the running
// recording (the end question), with the answers the card hands back.
struct MeetingQuestion {
    QString name;                               // the provider offered; "" for the end question
    bool ending = false;                        // the end question, not the offer
    bool remember = false;                      // the checkbox's first state
    std::function<void(bool remember)> record;  // the main button, with the checkbox's state
    std::function<void()> dismiss;              // the close button and "Не сейчас"
};
