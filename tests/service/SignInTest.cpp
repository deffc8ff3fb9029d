/*
 * Runs a full sign-in against a LocalService and checks what the session can do at each stage. The
 * browser step yields a grant of code and verifier, exchange() turns it into a session held by an
 * API object, and the vault carries that session to a second API object. Each coroutine is driven
 * to its end by test::await. The second case spoils the verifier to show that the code alone gives
 * no session.
 */
#include <gtest/gtest.h>

#include "support/QtPrinters.h"

#include <QProcess>

#include "fakes/MemorySecretStore.h"
#include "fakes/TempSettings.h"
#include "service/API.h"
#include "service/BrowserLogin.h"
#include "service/RecorderError.h"
#include "service/SessionVault.h"
#include "support/Await.h"
#include "support/LocalService.h"

// Sign-in end to end: headless Chromium opens the local service's sign-in page and presses its
// button; the listener takes the callback; the code exchange gives a session that survives a
// restart through the vault and ends with the sign-out.

namespace {

// Both arguments are held by reference across the suspension, so the caller keeps them alive until
// the await ends. The opener tells authorize whether the driver script started within five
// seconds, and the script's error output goes straight to that of the test.
QCoro::Task<BrowserLogin::Grant> signInWithChromium(BrowserLogin& login, QProcess& browser) {
    BrowserLogin::Opener open = [&browser](const QUrl& page) {
        browser.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        browser.start(QStringLiteral("python3"), {VORNIC_TEST_BROWSER_DRIVER, page.toString()});
        return browser.waitForStarted(5000);
    };
    co_return co_await login.authorize(std::move(open));
}

// The token is fetched first, through the same client, because the POST carries it. Code and
// verifier go into the form body without percent-encoding, so they must hold no characters with a
// meaning there, such as "&" or "+".
QCoro::Task<void> exchange(API& api, BrowserLogin::Grant grant) {
    const QString csrf = co_await api.token();
    ApiRequest request{
        .path = "/api/auth/recorder/exchange",
        .method = "POST",
        .body = "code=" + grant.code.toUtf8() + "&verifier=" + grant.verifier.toUtf8(),
        .type = QStringLiteral("application/x-www-form-urlencoded"),
        .csrf = csrf,
    };
    co_await api.call(std::move(request));
}

// Ends the session at the service. The test calls forgetSession() separately to drop the client's
// own copy.
QCoro::Task<void> logout(API& api) {
    const QString csrf = co_await api.token();
    ApiRequest request{
        .path = "/api/auth/logout",
        .method = "POST",
        .body = QByteArray(),
        .type = QStringLiteral("application/x-www-form-urlencoded"),
        .csrf = csrf,
    };
    co_await api.call(std::move(request));
}

}  // namespace

TEST(SignIn, ThroughARealBrowserThenRestoredAfterARestartThenSignedOut) {
    LocalService service;
    TempSettings settings;
    auto secrets = std::make_shared<MemorySecretStore>();
    // This bundle and the empty helper path keep the vault on the memory store. The settings are
    // passed as a raw pointer and are declared earlier, so they outlive the vault.
    auto vault = std::make_shared<SessionVault>(
        SessionVault::Config{secrets, settings.settings.get(), "report.vornic.recorder.other", {}});

    BrowserLogin login(service.origin);
    QProcess browser;
    const BrowserLogin::Grant grant = test::await(signInWithChromium(login, browser));
    // The grant may arrive while the browser is still closing. Waiting lets it exit by itself, as
    // QProcess kills a process that is still running when it is destroyed.
    browser.waitForFinished(10000);
    EXPECT_EQ(grant.code.size(), 43);

    {
        API api(service.origin, vault);
        test::await(exchange(api, grant));
        const QJsonObject me = test::await(api.call({.path = "/api/auth/me"}));
        EXPECT_EQ(me["id"].toString(), "3f0c5e2a-9b1d-4c7e-8a55-2d4e6f708192");
        // The client goes away at the end of this block, so the session must be in the vault by
        // then.
        test::await(api.saveSession());
    }

    // The next run of the application: a new client with nothing but the stored session.
    API restarted(service.origin, vault);
    ASSERT_TRUE(test::await(restarted.restoreSession()));
    EXPECT_FALSE(test::await(restarted.call({.path = "/api/auth/me"}))["id"].toString().isEmpty());

    // Signing out comes before forgetting because the request needs the session that
    // forgetSession() drops.
    test::await(logout(restarted));
    restarted.forgetSession();
    API afterSignOut(service.origin, vault);
    EXPECT_FALSE(test::await(afterSignOut.restoreSession()));
    try {
        test::await(restarted.call({.path = "/api/auth/me"}));
        FAIL() << "expected the session to be over";
    } catch (const RecorderError& error) {
        EXPECT_EQ(error.status(), 401);
    }
}

TEST(SignIn, ExchangeWithAnotherVerifierIsRefused) {
    LocalService service;
    BrowserLogin login(service.origin);
    QProcess browser;
    BrowserLogin::Grant grant = test::await(signInWithChromium(login, browser));
    browser.waitForFinished(10000);
    // The code stays genuine and only the verifier changes, so a refusal can only come from the
    // mismatch between them.
    grant.verifier = BrowserLogin::nonce();
    // The settings can be null because this case neither saves nor restores a session.
    API api(service.origin, std::make_shared<SessionVault>(SessionVault::Config{
                                std::make_shared<MemorySecretStore>(), nullptr, "other", {}}));
    EXPECT_THROW(test::await(exchange(api, grant)), RecorderError);
    // The refused exchange must also leave the client without a session, so an ordinary request
    // still fails.
    EXPECT_THROW(test::await(api.call({.path = "/api/auth/me"})), RecorderError);
}
