#pragma once

#include <QNetworkCookie>
#include <QNetworkCookieJar>

// The client's in-memory cookies, with the whole-store operations the session vault needs.
class CookieJar : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;

    QList<QNetworkCookie> all() const { return allCookies(); }
    void clear() { setAllCookies({}); }
};
