#include "core/MacPrivacy.h"

namespace MacPrivacy {

namespace {

QCoro::Task<MicrophoneChoice> explainMicrophone(Platform platform, bool preview) {
    platform.workspace->activateApplication();
    // Without a settings pane to open, the alert offers only the other two buttons.
    const bool canOpen = platform.workspace->hasSystemSettings(SettingsPane::microphone);
    QStringList buttons;
    if (canOpen) {
        buttons << QStringLiteral("Открыть настройки микрофона");
    }
    buttons << (preview ? QStringLiteral("Проверить без микрофона")
                        : QStringLiteral("Записать без микрофона"))
            << QStringLiteral("Отмена");
    const int first = canOpen ? 1 : 0;  // the index of the button that goes on without it
    // Built apart from the co_await (DESIGN.md, "Coroutine pitfalls").
    Alert alert{
        QStringLiteral("Vornic Dededada нужен доступ к микрофону"),
        QStringLiteral("Откройте «Конфиденциальность и безопасность → Микрофон», включите Vornic "
                       "Dededada и повторите попытку. Разрешение на запись экрана и звука "
                       "компьютера выдаётся отдельно."),
        buttons, first + 1};
    const int pressed = co_await platform.alerts->run(std::move(alert));
    if (canOpen && pressed == 0) {
        open(platform, SettingsPane::microphone);
        co_return MicrophoneChoice::cancel;
    }
    co_return pressed == first ? MicrophoneChoice::skip : MicrophoneChoice::cancel;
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
    const bool canOpen = platform.workspace->hasSystemSettings(SettingsPane::screenCapture);
    QStringList buttons;
    if (canOpen) {
        buttons << QStringLiteral("Открыть настройки записи экрана");
    }
    buttons << QStringLiteral("Закрыть");
    Alert alert{
        QStringLiteral("Запись экрана и системного звука недоступна"),
        QStringLiteral("Разрешите Vornic Dededada доступ в разделе «Запись экрана и системного "
                       "звука», затем повторите попытку."),
        buttons};
    const int pressed = co_await platform.alerts->run(std::move(alert));
    if (canOpen && pressed == 0) {
        open(platform, SettingsPane::screenCapture);
    }
}

void open(const Platform& platform, SettingsPane pane) {
    platform.workspace->openSystemSettings(pane);
}

}  // namespace MacPrivacy
