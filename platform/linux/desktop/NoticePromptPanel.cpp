#include "platform/linux/desktop/NoticePromptPanel.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>

#include "platform/linux/desktop/NotificationServer.h"

namespace {

using namespace NotificationServer;

const QString recordKey = QStringLiteral("record");
const QString dismissKey = QStringLiteral("dismiss");
// Closed by the user, as the desktop notifications protocol numbers the reasons.
constexpr uint closedByUser = 2;
// Critical: the desktop keeps it on screen until it is answered, as the card stays.
constexpr uchar critical = 2;
constexpr int neverExpires = 0;

QDBusMessage closing(uint id) {
    return QDBusMessage::createMethodCall(service, path, interface,
                                          QStringLiteral("CloseNotification"))
           << id;
}

}  // namespace

NoticePromptPanel::NoticePromptPanel(QDBusConnection bus, MeetingQuestion question, Wording wording,
                                     std::shared_ptr<PromptPanels> fallback)
    : bus_(std::move(bus)), question_(std::move(question)), fallback_(std::move(fallback)) {
    // Only the notification server's answers count: any program on the session bus can send
    // these signals, and "record" from one of them would start a recording.
    bus_.connect(service, path, interface, QStringLiteral("ActionInvoked"), this,
                 SLOT(onActionInvoked(uint, QString)));
    bus_.connect(service, path, interface, QStringLiteral("NotificationClosed"), this,
                 SLOT(onClosed(uint, uint)));
    notify(wording);
}

NoticePromptPanel::~NoticePromptPanel() {
    close();
}

void NoticePromptPanel::notify(const Wording& wording) {
    QDBusMessage message =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    const QStringList actions{recordKey, wording.action, dismissKey, QStringLiteral("Не сейчас")};
    const QVariantMap hints{{QStringLiteral("desktop-entry"), desktopEntry},
                            {QStringLiteral("urgency"), QVariant::fromValue(critical)}};
    message << applicationName << uint(0) << desktopEntry << QStringLiteral("Vornic Dozadu")
            << wording.question << actions << hints << neverExpires;
    // The answer may come after this panel was dropped; the notice must not stay on screen then.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message));
    QObject::connect(
        watcher, &QDBusPendingCallWatcher::finished,
        [self = QPointer(this), bus = bus_](QDBusPendingCallWatcher* call) mutable {
            call->deleteLater();
            const QDBusPendingReply<uint> reply = *call;
            if (self) {
                self->answered(reply.isError() ? std::nullopt : std::optional(reply.value()));
            } else if (!reply.isError()) {
                bus.send(closing(reply.value()));
            }
        });
}

void NoticePromptPanel::answered(std::optional<uint> id) {
    if (!id) {
        // No server to ask through: the card, even if the desktop lets it take the keyboard.
        if (!closed_ && fallback_) {
            fallbackPanel_ = fallback_->show(question_);
        }
        return;
    }
    shown(*id);
}

void NoticePromptPanel::shown(uint id) {
    id_ = id;
    if (closed_) {
        closed_ = false;  // closed before the server answered: take it away now
        close();
    }
}

void NoticePromptPanel::close() {
    if (closed_) {
        return;
    }
    closed_ = true;
    if (fallbackPanel_) {
        fallbackPanel_->close();
    }
    if (id_) {
        bus_.send(closing(*id_));
    }
}

void NoticePromptPanel::onActionInvoked(uint id, const QString& key) {
    if (!id_ || id != *id_ || closed_) {
        return;  // another application's notification, or one already answered
    }
    if (key == recordKey) {
        answer([record = question_.record, remember = question_.remember] {
            if (record) {
                record(remember);
            }
        });
    } else if (key == dismissKey) {
        answer(question_.dismiss);
    }
}

void NoticePromptPanel::onClosed(uint id, uint reason) {
    if (!id_ || id != *id_) {
        return;
    }
    id_.reset();  // gone from the server: nothing to take away any more
    if (!closed_ && reason == closedByUser) {
        answer(question_.dismiss);
    }
}

void NoticePromptPanel::answer(const std::function<void()>& how) {
    // The answer may close and drop this panel; nothing of it is touched afterwards.
    const std::function<void()> copy = how;
    close();
    if (copy) {
        copy();
    }
}
