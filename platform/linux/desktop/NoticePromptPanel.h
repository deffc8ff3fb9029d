#pragma once

#include <QDBusConnection>
#include <QObject>
#include <memory>
#include <optional>

#include "platform/MeetingQuestion.h"
#include "platform/PromptPanel.h"
#include "platform/PromptPanels.h"

// One meeting question as a desktop notification whose two actions are the card's answers: the
// main button ("record") and "Не сейчас" ("dismiss"); closing the notification dismisses too.
// It stays until answered or closed (the detector closes an offer after its time). The checkbox
// has no place in a notification: an answer keeps the question's first state of it. Without a
// notification server the question goes to `fallback`.
class NoticePromptPanel : public QObject, public PromptPanel {
    Q_OBJECT

public:
    struct Wording {
        QString question;
        QString action;
    };

    NoticePromptPanel(QDBusConnection bus, MeetingQuestion question, Wording wording,
                      std::shared_ptr<PromptPanels> fallback);
    ~NoticePromptPanel() override;

    void close() override;

private slots:
    void onActionInvoked(uint id, const QString& key);
    void onClosed(uint id, uint reason);

private:
    void notify(const Wording& wording);
    // The server's answer to Notify: the notice's id, nothing when there is no server.
    void answered(std::optional<uint> id);
    void shown(uint id);
    void answer(const std::function<void()>& how);

    QDBusConnection bus_;
    MeetingQuestion question_;
    std::shared_ptr<PromptPanels> fallback_;
    std::shared_ptr<PromptPanel> fallbackPanel_;
    std::optional<uint> id_;
    bool closed_ = false;
};
