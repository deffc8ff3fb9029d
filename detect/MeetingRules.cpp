/*
 * Decides whether a window or an address belongs to a meeting and names the provider. window()
 * weighs title and audio use: titles of finished calls are dropped first, then the application is
 * tried as a native client and after that as a browser. browserRoom() brings an address to one
 * https form and asks room(), which tests host and path; that form, less its trailing slashes,
 * becomes the room's key. Patterns and tables are built on first use and only read afterwards, so
 * the sampling threads can share them.
 */
#include "detect/MeetingRules.h"

#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>
#include <utility>

#include "detect/MeetingServices.h"

namespace MeetingRules {

namespace {

// Titles mix Russian and English, so case folding and \b, \w, \s must know Cyrillic letters.
QRegularExpression pattern(const QString& source) {
    QRegularExpression expression(source, QRegularExpression::CaseInsensitiveOption |
                                              QRegularExpression::UseUnicodePropertiesOption);
    // Compiled here, inside the one-time initialisation, so that matching from the sampling
    // threads only reads it.
    expression.optimize();
    // Release builds drop this check, and an invalid expression then simply matches nothing.
    Q_ASSERT_X(expression.isValid(), "MeetingRules", qPrintable(expression.errorString()));
    return expression;
}

// Searches anywhere in the text, so a pattern that must fit the beginning or the whole needs its
// own ^ and $.
bool found(const QRegularExpression& expression, const QString& text) {
    return expression.match(text).hasMatch();
}

struct Patterns {
    // Russian stems match inside longer words, so "конференци" also finds "видеоконференция". The
    // English words need boundaries: "Call with Ann" counts, "recall" does not.
    QRegularExpression meetingWords = pattern(
        "(встреча|встрече|совещание|собрание|конференци|вебинар|звонок|звонке|\\bmeeting\\b|"
        "\\bwebinar\\b|\\bcall\\b)");
    // Pages of a meeting service that are no meeting.
    QRegularExpression notInCall = pattern(
        "(meeting ended|вы покинули|встреча завершена|join a meeting|запланировать встречу|"
        "meeting settings|настройки встречи)");
    // Shared by window() and endedTitle(), so a change here affects both window titles and browser
    // tabs.
    QRegularExpression ended = pattern(
        "(you('ve| have)? left|you left|meeting (ended|has ended)|call ended|вы (вышли|покинули)|"
        "встреча завершена|звонок заверш[её]н|главная страница.*meet|google meet.*landing)");
    // Dictation and AI chat pages use the microphone without being a call.
    QRegularExpression browserExclusions = pattern(
        "(chatgpt|" + QRegularExpression::escape(MeetingServices::standard().assistantDomain) +
        "|dictation|диктовк)");
    // Matched against the bundle identifier and display name joined by one space. That space lets
    // the last alternative accept an application named just "Толк": "com.example.app толк" fits.
    QRegularExpression konturName =
        pattern("(ktalk|kontur[.\\s-]*(talk|tolk)|контур[.\\s-]*толк|^.*\\sтолк$)");
    QRegularExpression webexBundle = pattern("^com\\.(cisco\\.(webex|spark)|webex\\.)");
    // Must fit the whole name: "meeting app" counts, "meeting notes" does not.
    QRegularExpression meetingApp = pattern("^(meetings?|meeting app)$");
    QRegularExpression telemostApp = pattern("(телемост|telemost)");

    // Tried in order, first match wins: "Zoom vs Teams" pages are Teams.
    QList<std::pair<QString, QRegularExpression>> browserTitles = {
        {"Microsoft Teams", pattern("microsoft teams|\\bteams meeting\\b")},
        {"Zoom", pattern("\\bzoom\\b")},
        {"Яндекс Телемост", pattern("телемост|telemost")},
        {"Webex", pattern("webex")},
        {"Jitsi Meet", pattern("jitsi")},
        {"Slack", pattern("\\bslack\\b")},
        {"Discord", pattern("\\bdiscord\\b")},
        {"Telegram", pattern("\\btelegram\\b")},
        {"WhatsApp", pattern("\\bwhatsapp\\b")},
        {"МТС Линк", pattern("мтс линк|mts link")},
        {"SaluteJazz", pattern("salutejazz|sberjazz")},
        {"VK Звонки", pattern("vk звонки|звонки вконтакте|vk calls")},
    };

    // Accepts "/abc-defg-hij", the same code after "/u/1/", and "/lookup/name"; "/landing" fits
    // neither form.
    QRegularExpression meetPath =
        pattern("^/(?:u/\\d+/)?(?:(?:meet/)?[a-z]{3}-[a-z]{4}-[a-z]{3}|lookup/[\\w.-]+)/?$");
    // Anchored at the start only, so anything may follow: "/j/123" and "/wc/join" fit, "/join"
    // does not.
    QRegularExpression zoomPath = pattern("^/(wc/(\\d+|join)|j/\\d+|s/\\d+)");
    QRegularExpression teamsPath = pattern("^/(l/meetup-join/|meet/|v2/meet/|light-meetings/)");
    // Something must follow the first part: "/123/456" fits, "/j/" alone does not.
    QRegularExpression mtsLinkPath = pattern("^/(?:j/|meet/|[0-9]+/)[^/]+");
    // Not tied to the start, since other segments may come first: "/team/meet/ann" fits. The
    // closing group keeps "/meeting" out.
    QRegularExpression webexPath = pattern("/(meet|join|j\\.php|j\\.sphp)(/|$)");

    // A function-local static is initialised once even when several threads arrive together; the
    // others wait until it is complete.
    static const Patterns& all() {
        static const Patterns patterns;
        return patterns;
    }
};

// Native applications that are known under their display name only.
const QHash<QString, QString>& aliases() {
    // Keys must be lower-case, because native() looks them up by the lower-cased display name.
    static const QHash<QString, QString> table{
        {"salutejazz", "SaluteJazz"}, {"salute jazz", "SaluteJazz"}, {"sberjazz", "SaluteJazz"},
        {"сберджаз", "SaluteJazz"},   {"мтс линк", "МТС Линк"},      {"mts link", "МТС Линк"},
        {"vk звонки", "VK Звонки"},   {"jitsi meet", "Jitsi Meet"},
    };
    return table;
}

// Clients that keep playing the other side's voice while the microphone is muted, so sound
// alone already means a call.
const QSet<QString>& audioOutputProviders() {
    // Spelled exactly as native() returns them; a renamed provider would silently lose this rule.
    static const QSet<QString> providers{"Контур.Толк", "Microsoft Teams", "Zoom",
                                         "Webex",       "Meeting",         "Яндекс Телемост"};
    return providers;
}

// The Chrome application id of the installed Google Meet web application.
const QString meetWebApp = QStringLiteral(".app.kjgfgldnnfoeklkmfkjfagphfepbbdan");

const QSet<QString>& konturExcludedSegments() {
    // Compared with the first path segment after lower-casing, so entries must be lower-case.
    static const QSet<QString> segments{"login",    "auth",      "profile", "settings",
                                        "calendar", "history",   "help",    "admin",
                                        "download", "downloads", "rooms",   "recordings"};
    return segments;
}

// A native application's provider; `b` and `a` are the lower-cased bundle identifier and
// display name.
std::optional<QString> native(const QString& b, const QString& a) {
    // The first match wins, so the order of the tests decides when an application fits several of
    // them.
    const Patterns& patterns = Patterns::all();
    // The identifier is searched for anywhere, as the browser puts its own bundle identifier
    // before the application's.
    if (a == QLatin1String("google meet") || b.contains(meetWebApp)) {
        return QStringLiteral("Google Meet");
    }
    if (const auto alias = aliases().constFind(a); alias != aliases().constEnd()) {
        return *alias;
    }
    if (b == QLatin1String("us.zoom.xos") || a == MeetingServices::standard().zoomClientName) {
        return QStringLiteral("Zoom");
    }
    if (b == QLatin1String("com.microsoft.teams") || b == QLatin1String("com.microsoft.teams2")) {
        return QStringLiteral("Microsoft Teams");
    }
    if (found(patterns.konturName, b + QLatin1Char(' ') + a)) {
        return QStringLiteral("Контур.Толк");
    }
    if (found(patterns.webexBundle, b)) {
        return QStringLiteral("Webex");
    }
    if (b == QLatin1String("com.tinyspeck.slackmacgap")) {
        return QStringLiteral("Slack");
    }
    if (b == QLatin1String("com.hnc.discord")) {
        return QStringLiteral("Discord");
    }
    if (b == QLatin1String("com.apple.facetime")) {
        return QStringLiteral("FaceTime");
    }
    if (b == QLatin1String("ru.keepcoder.telegram") || b == QLatin1String("org.telegram.desktop")) {
        return QStringLiteral("Telegram");
    }
    if (b.startsWith(QLatin1String("net.whatsapp."))) {
        return QStringLiteral("WhatsApp");
    }
    if (b == QLatin1String("com.skype.skype")) {
        return QStringLiteral("Skype");
    }
    // Names this general are tried after the bundle identifiers: an application with Skype's
    // identifier stays Skype even if it is displayed as "Meeting".
    if (found(patterns.meetingApp, a)) {
        return QStringLiteral("Meeting");
    }
    if (found(patterns.telemostApp, a)) {
        return QStringLiteral("Яндекс Телемост");
    }
    return std::nullopt;
}

}  // namespace

const QHash<QString, QString>& browsers() {
    // Keys are lower-case and compared whole, so callers lower-case an identifier before looking
    // it up.
    static const QHash<QString, QString> table{
        {"com.apple.safari", "Safari"},
        {"com.google.chrome", "Google Chrome"},
        {"com.microsoft.edgemac", "Microsoft Edge"},
        {"com.brave.browser", "Brave Browser"},
        {"com.vivaldi.vivaldi", "Vivaldi"},
        {"com.operasoftware.opera", "Opera"},
        {"ru.yandex.desktop.yandex-browser", "Yandex"},
        {"company.thebrowser.browser", "Arc"},
        {"org.mozilla.firefox", "Firefox"},
    };
    return table;
}

std::optional<QString> window(const QString& bundle, const QString& app, const QString& title,
                              bool input, bool output) {
    const Patterns& patterns = Patterns::all();
    const QString b = bundle.toLower();
    const QString t = title.toLower();
    const bool meetingWord = found(patterns.meetingWords, t);
    // Comes before the positive tests because these titles contain meeting words themselves:
    // "Meeting ended" would otherwise pass as a call.
    if (found(patterns.notInCall, t) || found(patterns.ended, t)) {
        return std::nullopt;
    }

    if (const auto provider = native(b, app.toLower())) {
        // A Meet call is told by its address and its leave button, never by the window.
        if (*provider == QLatin1String("Google Meet")) {
            return std::nullopt;
        }
        // With the microphone off and a plain title, sound alone is enough for Zoom but not for
        // Slack, which is missing from audioOutputProviders().
        if (input || meetingWord || (output && audioOutputProviders().contains(*provider))) {
            return provider;
        }
        return std::nullopt;
    }

    // A browser plays sound for any video, so for browsers only the microphone or the title
    // tells a call.
    if (!browsers().contains(b) || found(patterns.browserExclusions, t)) {
        return std::nullopt;
    }
    // A video page that only plays sound stops here; `output` is not consulted for browsers.
    if (!input && !meetingWord) {
        return std::nullopt;
    }
    // The microphone or a meeting word is not enough: the title must also name a service. Google
    // Meet is not in the list, so a browser window never yields it here.
    for (const auto& [provider, expression] : patterns.browserTitles) {
        if (found(expression, t)) {
            return provider;
        }
    }
    return std::nullopt;
}

std::optional<Room> browserRoom(const QString& address) {
    const QString text = address.trimmed();
    if (text.isEmpty()) {
        return std::nullopt;
    }
    // QUrl would quietly encode inner white space; such text is a search, not an address.
    for (const QChar c : text) {
        if (c.isSpace()) {
            return std::nullopt;
        }
    }
    const QUrl url(text.contains(QLatin1String("://")) ? text : "https://" + text);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || !url.userInfo().isEmpty() ||
        url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString candidate =
        "https://" + url.host(QUrl::FullyEncoded).toLower() + url.path(QUrl::FullyEncoded);
    const auto provider = room(candidate);
    if (!provider) {
        return std::nullopt;
    }
    // Trailing slashes go too, so "/j/123/" and "/j/123" give the same key.
    qsizetype end = candidate.size();
    while (end > 0 && candidate.at(end - 1) == QLatin1Char('/')) {
        --end;
    }
    return Room{candidate.left(end), *provider};
}

// Expects a full https address; unlike browserRoom() it neither trims nor adds a scheme.
std::optional<QString> room(const QString& address) {
    const QUrl url(address);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        return std::nullopt;
    }
    const QString h = url.host().toLower();
    // Decoded and lower-cased, so percent-encoded or capital letters match the same patterns.
    const QString p = url.path(QUrl::FullyDecoded).toLower();
    const MeetingServices& services = MeetingServices::standard();
    const Patterns& patterns = Patterns::all();

    // A host whose path does not fit goes on to the next service.
    if (services.meet.contains(h) && found(patterns.meetPath, p)) {
        return QStringLiteral("Google Meet");
    }
    if (services.kontur.contains(h)) {
        // Empty parts are skipped, so "/" has no segment and is no room. "/calendar/5" is refused
        // by its first segment, "/team-sync" is accepted.
        const QStringList segments = p.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (!segments.isEmpty() && !konturExcludedSegments().contains(segments.first())) {
            return QStringLiteral("Контур.Толк");
        }
    }
    if (services.zoom.contains(h) && found(patterns.zoomPath, p)) {
        return QStringLiteral("Zoom");
    }
    if (services.teams.contains(h) && found(patterns.teamsPath, p)) {
        return QStringLiteral("Microsoft Teams");
    }
    if (services.telemost.contains(h) && p.startsWith(QLatin1String("/j/"))) {
        return QStringLiteral("Яндекс Телемост");
    }
    if (services.mtsLink.contains(h) && found(patterns.mtsLinkPath, p)) {
        return QStringLiteral("МТС Линк");
    }
    if (services.webex.contains(h) && found(patterns.webexPath, p)) {
        return QStringLiteral("Webex");
    }
    // Room names are free text here, so any path longer than "/" counts, apart from the service's
    // static files.
    if (services.jitsi.contains(h) && p.size() >= 2 && !p.startsWith(QLatin1String("/static/"))) {
        return QStringLiteral("Jitsi Meet");
    }
    if (services.saluteJazz.contains(h) && p.size() >= 2) {
        return QStringLiteral("SaluteJazz");
    }
    if (services.vk.contains(h) && p.startsWith(QLatin1String("/call/"))) {
        return QStringLiteral("VK Звонки");
    }
    return std::nullopt;
}

// Takes the title in any case, as the pattern ignores it. The `notInCall` phrases are not tested,
// so a "Join a meeting" title does not count as ended.
bool endedTitle(const QString& title) {
    return found(Patterns::all().ended, title);
}

}  // namespace MeetingRules
