// One run of the upload drain in a process of its own, so that a test can kill it part way:
// builds the model for the given home folder (its recordings folder lives there), signs it in
// with the session cookie of VORNIC_DRAIN_COOKIE ("NAME=VALUE", never printed) against
// VORNIC_TEST_ORIGIN, sets the owner and drains the queue.
// Exit status 0 when the drain ends with its success message; otherwise 1 and the message.
#include <QCoreApplication>
#include <QNetworkCookie>
#include <QUrl>
#include <cstdio>

#include "core/Dededada.h"
#include "fakes/FakeAudioDevices.h"
#include "fakes/FakeIndicatorSurface.h"
#include "fakes/FakeWorkspace.h"
#include "fakes/MemorySecretStore.h"
#include "platform/base/Settings.h"
#include "service/API.h"
#include "service/CookieJar.h"
#include "support/Await.h"
#include "support/ServiceClient.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s HOME OWNER (VORNIC_TEST_ORIGIN, VORNIC_DRAIN_COOKIE set)\n",
                     argv[0]);
        return 2;
    }
    // The recordings folder is found through the home folder, so it is set before Qt looks.
    qputenv("HOME", argv[1]);
    qputenv("XDG_CONFIG_HOME", QByteArray(argv[1]) + "/.config");
    QCoreApplication application(argc, argv);
    const QString origin = qEnvironmentVariable("VORNIC_TEST_ORIGIN");
    const QList<QNetworkCookie> session =
        QNetworkCookie::parseCookies(qgetenv("VORNIC_DRAIN_COOKIE"));
    if (origin.isEmpty() || session.size() != 1) {
        std::fprintf(stderr, "VORNIC_TEST_ORIGIN and VORNIC_DRAIN_COOKIE are needed\n");
        return 2;
    }

    Settings settings(QString::fromLocal8Bit(argv[1]) + "/.config/drain-runner-settings.json");
    Platform platform;
    platform.audioDevices = std::make_shared<FakeAudioDevices>();
    platform.indicatorSurface = std::make_shared<FakeIndicatorSurface>();
    platform.secretStore = std::make_shared<MemorySecretStore>();
    platform.workspace = std::make_shared<FakeWorkspace>();
    std::unique_ptr<API> client = test::serviceClient(origin, platform, settings);
    API& api = *client;
    Dededada model(platform, settings, std::move(client));

    QNetworkCookie cookie = session.first();
    cookie.setDomain(QUrl(origin).host());
    cookie.setPath(QStringLiteral("/"));
    cookie.setSecure(true);
    api.cookies().insertCookie(cookie);
    model.setOwner(QString::fromLocal8Bit(argv[2]));

    // The drain never throws; the limit only guards against a hang.
    try {
        test::await(model.drain(), std::chrono::minutes(15));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    const QString message = model.message();
    std::printf("%s\n", qPrintable(message));
    return message == QStringLiteral("Запись загружена в Vornic Dozadu.") ? 0 : 1;
}
