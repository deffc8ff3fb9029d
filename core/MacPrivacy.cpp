#include "core/MacPrivacy.h"

#include <QUrl>

namespace MacPrivacy {

namespace {

const QString settingsAddress =
    QStringLiteral("x-apple.systempreferences:com.apple.preference.security?Privacy_");

QCoro::Task<MicrophoneChoice> explainMicrophone(Platform platform, bool preview) {
    platform.workspace->activateApplication();
    // Built apart from the co_await: g++ 12 mishandles braced temporaries inside it.
    Alert alert{
        QStringLiteral("Vornic Dededada нужен доступ к микрофону"),
        QStringLiteral("Откройте «Конфиденциальность и безопасность → Микрофон», включите Vornic "
                       "Dededada и повторите попытку. Разрешение на запись экрана и звука "
                       "компьютера выдаётся отдельно."),
        {QStringLiteral("Открыть настройки микрофона"),
         preview ? QStringLiteral("Проверить без микрофона")
                 : QStringLiteral("Записать без микрофона"),
         QStringLiteral("Отмена")},
        2};
    const int pressed = co_await platform.alerts->run(std::move(alert));
    if (pressed == 0) {
        open(platform, QStringLiteral("Microphone"));
        co_return MicrophoneChoice::cancel;
    }
    co_return pressed == 1 ? MicrophoneChoice::skip : MicrophoneChoice::cancel;
}

}  // namespace

QCoro::Task<MicrophoneChoice> microphone(Platform platform, bool preview) {
    switch (platform.privacy->microphoneAccess()) {
        case MicrophoneAccess::Authorized:
            co_return MicrophoneChoice::enabled;
        case MicrophoneAccess::NotDetermined: {
            platform.workspace->activateApplication();
            if (co_await platform.privacy->requestMicrophoneAccess()) {
                co_return MicrophoneChoice::enabled;
            }
            break;
        }
        case MicrophoneAccess::Denied:
        case MicrophoneAccess::Restricted:
            break;
    }
    co_return co_await explainMicrophone(platform, preview);
}

QCoro::Task<void> screenDenied(Platform platform) {
    platform.workspace->activateApplication();
    Alert alert{
        QStringLiteral("Запись экрана и системного звука недоступна"),
        QStringLiteral("Разрешите Vornic Dededada доступ в разделе «Запись экрана и системного "
                       "звука», затем повторите попытку."),
        {QStringLiteral("Открыть настройки записи экрана"), QStringLiteral("Закрыть")}};
    const int pressed = co_await platform.alerts->run(std::move(alert));
    if (pressed == 0) {
        open(platform, QStringLiteral("ScreenCapture"));
    }
}

void open(const Platform& platform, const QString& pane) {
    platform.workspace->openUrl(QUrl(settingsAddress + pane));
}

}  // namespace MacPrivacy
