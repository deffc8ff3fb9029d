/*
 * Answers alerts and microphone requests at once from fields the test sets, and records what was
 * asked.
 */
#pragma once

#include <QList>

#include "platform/Alerts.h"
#include "platform/Privacy.h"

// Alerts answered from a script of button indexes; every alert shown is kept.
class FakeAlerts : public Alerts {
public:
    QCoro::Task<int> run(Alert alert) override {
        shown.append(alert);
        // Answers are used front to back; with none left the result is -1.
        co_return answers.isEmpty() ? -1 : answers.takeFirst();
    }

    QList<Alert> shown;
    QList<int> answers;
};

class FakePrivacy : public Privacy {
public:
    MicrophoneAccess microphoneAccess() override { return access; }
    QCoro::Task<bool> requestMicrophoneAccess() override {
        ++requests;
        // `access` stays as it was, even after a grant.
        co_return grantOnRequest;
    }

    MicrophoneAccess access = MicrophoneAccess::Authorized;
    bool grantOnRequest = false;
    int requests = 0;
};
