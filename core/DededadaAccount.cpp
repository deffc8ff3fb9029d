// The model's account operations: session restore at start-up, the profile, browser sign-in,
// sign-out and the transcription allowance.
#include <QJsonObject>
#include <QPointer>
#include <QRegularExpression>

#include "core/Dededada.h"
#include "core/Phase.h"
#include "platform/base/CancellationError.h"
#include "service/BrowserLogin.h"
#include "service/RecorderError.h"
#include "service/ServiceClient.h"

namespace {

const QString formType = QStringLiteral("application/x-www-form-urlencoded");

// "pro team" -> "Pro Team": every white-space separated word capitalised.
QString capitalised(const QString& plan) {
    QString result = plan.toLower();
    bool wordStart = true;
    for (QChar& letter : result) {
        if (letter.isSpace()) {
            wordStart = true;
        } else if (wordStart) {
            letter = letter.toUpper();
            wordStart = false;
        }
    }
    return result;
}

std::optional<qint64> integerOf(const QJsonValue& value) {
    if (!value.isDouble()) {
        return std::nullopt;
    }
    const double number = value.toDouble();
    if (number != std::floor(number)) {
        return std::nullopt;
    }
    return qint64(number);
}

}  // namespace

QCoro::Task<void> Dededada::restore() {
    if (launched_) {
        co_return;
    }
    launched_ = true;
    setPhase(Phase::restoring);
    QPointer<Dededada> self(this);
    // Listed before anyone can sign in and record, so that no marker of this run is among them.
    QList<QueuedEntry> interrupted;
    try {
        interrupted = co_await interruptedRecordings();
    } catch (...) {
        // Nothing to bring back that can be read; the queue's own listing reports its errors.
    }
    if (!self) {
        co_return;
    }
    if (!interrupted.isEmpty()) {
        [[maybe_unused]] auto recovering = recoverInterrupted(interrupted);
    }
    try {
        restoredCookie_ = co_await api_->restoreSession();
    } catch (...) {
        report(std::current_exception());
        setPhase(Phase::idle);
        co_return;
    }
    bool identified = false;
    if (restoredCookie_) {
        try {
            co_await identify();
            identified = true;
        } catch (...) {
            report(std::current_exception());
        }
    }
    setPhase(Phase::idle);
    if (identified) {
        startDrain();
    }
}

QCoro::Task<void> Dededada::identify() {
    ApiRequest request{.path = QStringLiteral("/api/auth/me")};
    const QJsonObject profile = co_await api_->call(std::move(request));
    const std::optional<QString> id = ServiceClient::profileId(profile);
    if (!id || !Entry::idFromText(*id)) {
        throw RecorderError(QStringLiteral("Не удалось получить профиль."));
    }
    setOwner(*id);
    const QJsonValue displayName = profile.value(QStringLiteral("display_name"));
    const QJsonValue username = profile.value(QStringLiteral("username"));
    setAccount(displayName.isString() ? displayName.toString()
               : username.isString()  ? username.toString()
                                      : QStringLiteral("Аккаунт"));
    devices();
    co_await refreshUsage();
}

QCoro::Task<void> Dededada::login() {
    if (phase_ != Phase::idle || uploading_) {
        co_return;
    }
    setPhase(Phase::login);
    setMessage(QStringLiteral("Подтвердите вход в браузере."));
    // Once the profile is loaded the queue is drained, whatever follows; the drain starts after
    // the sign-in's own last word so that its messages are not cleared.
    bool identified = false;
    try {
        if (restoredCookie_) {
            // A session is in place but its profile never loaded: try it before the browser.
            std::exception_ptr failure;
            try {
                co_await identify();
                identified = true;
            } catch (...) {
                failure = std::current_exception();
            }
            if (!failure) {
                setMessage(QString());
                setPhase(Phase::idle);
                startDrain();
                co_return;
            }
            const auto rejected = errorAs<RecorderError>(failure);
            if (!rejected || rejected->status() != 401) {
                std::rethrow_exception(failure);
            }
            restoredCookie_ = false;
            api_->forgetSession();
        }
        const auto workspace = platform_.workspace;
        // A named opener (DESIGN.md, "Coroutine pitfalls").
        BrowserLogin::Opener open = [workspace](const QUrl& page) {
            return workspace->openUrl(page);
        };
        const BrowserLogin::Grant grant = co_await browser_->authorize(std::move(open));
        const QByteArray body =
            "code=" + grant.code.toUtf8() + "&verifier=" + grant.verifier.toUtf8();
        const QString csrf = co_await api_->token();
        ApiRequest signIn{
            .path = QStringLiteral("/api/auth/recorder/exchange"),
            .method = QStringLiteral("POST"),
            .body = body,
            .type = formType,
            .csrf = csrf,
        };
        co_await api_->call(std::move(signIn));
        co_await identify();
        identified = true;
        // The session is kept before any upload starts.
        co_await api_->saveSession();
        workspace->activateApplication();
        setMessage(QString());
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        if (errorAs<CancellationError>(failure)) {
            setMessage(QString());
        } else {
            report(failure);
        }
    }
    setPhase(Phase::idle);
    if (identified) {
        startDrain();
    }
}

QCoro::Task<void> Dededada::logout() {
    if (phase_ != Phase::idle || uploading_) {
        co_return;
    }
    setPhase(Phase::logout);
    try {
        const QString csrf = co_await api_->token();
        ApiRequest request{
            .path = QStringLiteral("/api/auth/logout"),
            .method = QStringLiteral("POST"),
            .body = QByteArray(),
            .type = formType,
            .csrf = csrf,
        };
        co_await api_->call(std::move(request));
    } catch (...) {
        report(std::current_exception());
        setPhase(Phase::idle);
        co_return;
    }
    signOutLocally();
    setMessage(QString());
    setPhase(Phase::idle);
}

QCoro::Task<void> Dededada::refreshUsage() {
    const QString who = owner_;
    if (who.isEmpty()) {
        co_return;
    }
    QJsonObject usage;
    try {
        ApiRequest request{.path = QStringLiteral("/api/v1/usage")};
        usage = co_await api_->call(std::move(request));
    } catch (...) {
        if (owner_ == who) {
            setQuota(std::nullopt);
        }
        co_return;
    }
    // An answer for a user who has signed out meanwhile is of no use.
    if (owner_ != who) {
        co_return;
    }
    const auto limit = integerOf(usage.value(QStringLiteral("transcription_limit_ms")));
    const auto used = integerOf(usage.value(QStringLiteral("transcription_used_ms")));
    if (!limit || !used) {
        co_return;
    }
    const QJsonValue plan = usage.value(QStringLiteral("plan_code"));
    setQuota(Quota{capitalised(plan.isString() ? plan.toString() : QString()),
                   std::max<qint64>(*limit - *used, 0), *limit});
}
