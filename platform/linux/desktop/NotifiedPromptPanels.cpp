/*
 * Puts a meeting question in a desktop notification while the bus is connected, otherwise hands it
 * to the fallback, or returns null without one.
 */
#include "platform/linux/desktop/NotifiedPromptPanels.h"

NotifiedPromptPanels::NotifiedPromptPanels(Words words, std::shared_ptr<PromptPanels> fallback,
                                           QDBusConnection bus)
    : words_(std::move(words)), fallback_(std::move(fallback)), bus_(std::move(bus)) {}

std::shared_ptr<PromptPanel> NotifiedPromptPanels::show(MeetingQuestion question) {
    if (!bus_.isConnected()) {
        return fallback_ ? fallback_->show(std::move(question)) : nullptr;
    }
    // Worded first, because the next line moves the question away.
    const NoticePromptPanel::Wording wording = words_(question);
    return std::make_shared<NoticePromptPanel>(bus_, std::move(question), wording, fallback_);
}
