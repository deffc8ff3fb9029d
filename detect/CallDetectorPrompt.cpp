/*
 * Keeps one current question, an offer to record or a request to end, and carries out the answer.
 * present() stores the panel and what it asks, closePrompt() clears both, and the panel's
 * callbacks lead to dismiss() or record(), which closes the panel before it waits for the
 * recorder.
 */
#include <QPointer>

#include "detect/CallDetector.h"
#include "platform/base/Settings.h"

using namespace std::chrono_literals;

namespace {

constexpr auto recording = MeetingRecorder::Activity::recording;
// An offer nobody answers goes away by itself; the end question waits for an answer.
constexpr auto offerLifetime = 45s;

}  // namespace

bool CallDetector::rememberedChoice(bool ending) const {
    if (!services_.settings) {
        return false;
    }
    return services_.settings->boolean(ending ? SettingsKeys::meetingAutoStop
                                              : SettingsKeys::meetingAutoStart);
}

void CallDetector::present(const QString& name, bool ending) {
    MeetingQuestion question;
    question.name = name;
    question.ending = ending;
    question.remember = rememberedChoice(ending);
    QPointer<CallDetector> self(this);
    // The question is handed over to the prompt service and may outlive the detector, so each
    // callback checks that the detector still exists.
    question.record = [self, name, ending](bool remember) {
        if (self) {
            [[maybe_unused]] auto answering = self->record(name, ending, remember);
        }
    };
    question.dismiss = [self] {
        if (self) {
            self->dismiss();
        }
    };
    std::shared_ptr<PromptPanel> panel = services_.prompts->show(std::move(question));
    if (!panel) {
        return;  // no screen to show it on
    }
    endPrompt_ = ending;
    offered_ = ending ? std::nullopt : std::optional<QString>(name);
    prompt_ = panel;
    if (!ending) {
        // Only this offer's own panel: a newer one shown meanwhile stays.
        std::weak_ptr<PromptPanel> shown = panel;
        services_.clock->after(offerLifetime, this, [this, shown] {
            const std::shared_ptr<PromptPanel> still = shown.lock();
            if (still && still == prompt_) {
                closePrompt();
            }
        });
    }
}

void CallDetector::closePrompt() {
    if (prompt_) {
        // Emptied before close(), so a callback made from inside it finds no current prompt; the
        // local pointer keeps the panel alive until the call returns.
        const std::shared_ptr<PromptPanel> panel = std::move(prompt_);
        prompt_.reset();
        panel->close();
    }
    endPrompt_ = false;
    offered_.reset();
}

void CallDetector::dismiss() {
    // Nothing is kept: the meeting is not offered again while it stays on screen.
    waitForMeet_ = false;
    closePrompt();
}

QCoro::Task<void> CallDetector::record(QString name, bool ending, bool remember) {
    const Recorder recorder = recorder_.lock();
    if (!recorder) {
        co_return;
    }
    QPointer<CallDetector> self(this);
    Settings* settings = services_.settings;
    closePrompt();
    waitForMeet_ = false;
    if (ending) {
        // The recording may have ended while the question was on screen; then nothing is stopped
        // and the remembered choice stays as it was.
        if (recorder->activity() != recording) {
            co_return;
        }
        co_await recorder->stop();
        // The choice is kept only when the answer worked.
        if (recorder->activity() != recording && settings) {
            if (self) {
                switches_.autoStop = remember;
            }
            settings->set(SettingsKeys::meetingAutoStop, remember);
        }
        co_return;
    }
    pendingCall_ = name;
    co_await recorder->start();
    if (recorder->activity() == recording) {
        if (settings && self) {
            // Updated before the setting is written, so a configure() call caused by the write
            // finds equal switches and leaves the loops running. An unticked choice is stored as
            // false too, which turns automatic starting off.
            switches_.autoStart = remember;
            settings->set(SettingsKeys::meetingAutoStart, remember);
        }
    } else if (self) {
        pendingCall_.reset();
    }
}
