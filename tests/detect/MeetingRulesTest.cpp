/*
 * Checks the rules that turn what is visible of a program into a meeting provider: a browser
 * address into a room key, a window with its audio flags into a provider name, and a title into
 * the news that the user has left. The functions are called directly, without a detector or any
 * state between cases, so the tables can be read row by row. Many rows come in pairs that differ
 * in one detail, and together they mark where a rule starts and stops to apply.
 */
#include <gtest/gtest.h>

#include <optional>

#include "detect/MeetingRules.h"
#include "support/QtPrinters.h"

namespace {

// GoogleTest takes only ASCII letters, digits and underscores in a test name, so a row with a
// Cyrillic title still needs a Latin name such as russianYouLeft.
std::string caseName(const char* name) {
    return name;
}

}  // namespace

// The provider is compared only when a key is expected, so rows without a room leave it empty.
struct AddressCase {
    const char* name;
    QString address;
    std::optional<QString> key;  // absent: no room
    QString provider;
};

// Without this GoogleTest would print the bytes of the structure in a failure message; the name is
// enough to find the row.
void PrintTo(const AddressCase& c, std::ostream* out) {
    *out << c.name;
}

// Hosts are matched whole or at a dot, never by a mere piece of text. Google Meet takes its exact
// host, so both x.meet.google.com and meet.google.com.example.org give no room. Zoom also takes
// subdomains: us02web.zoom.us is accepted, while notzoom.us is not, although it ends in the same
// letters.
class BrowserRoom : public ::testing::TestWithParam<AddressCase> {};

TEST_P(BrowserRoom, GivesTheRoomKeyAndProvider) {
    const AddressCase& c = GetParam();
    const auto room = MeetingRules::browserRoom(c.address);
    // Has to be an ASSERT: once both sides agree on whether there is a room, the check of `room`
    // below also covers the access to c.key. With EXPECT, an unexpected room would lead to reading
    // an empty optional.
    ASSERT_EQ(room.has_value(), c.key.has_value()) << c.address.toStdString();
    if (room) {
        EXPECT_EQ(room->key, *c.key);
        EXPECT_EQ(room->provider, c.provider);
    }
}

// The plain form to which the spellings below are reduced: the surrounding white space, port,
// query, fragment and trailing slash go, and a missing scheme becomes https. That way one room
// keeps one key while its address changes in the browser. An account part such as /u/1/ stays, so
// that address gets a key of its own.
const QString meetKey = QStringLiteral("https://meet.google.com/abc-defg-hij");

// A known host isn't enough; the path has to look like a room. Zoom's /j/81234567890 is one,
// /j/abc and /profile are not, and a Meet code followed by another segment is refused. Where room
// names are free, known pages are excluded instead: calendar, recordings and settings for
// ktalk.ru, also in capitals or after an empty segment. Plain http, a user name or password before
// the host, and white space inside the text rule an address out as a whole.
INSTANTIATE_TEST_SUITE_P(
    Address, BrowserRoom,
    ::testing::Values(
        AddressCase{"meetRoom", meetKey, meetKey, "Google Meet"},
        AddressCase{"meetTrailingSlash", meetKey + "/", meetKey, "Google Meet"},
        AddressCase{"meetQuery", meetKey + "?authuser=1&hs=122", meetKey, "Google Meet"},
        AddressCase{"meetFragment", meetKey + "#chat", meetKey, "Google Meet"},
        AddressCase{"meetPort", "https://meet.google.com:443/abc-defg-hij", meetKey, "Google Meet"},
        AddressCase{"meetWithoutScheme", "meet.google.com/abc-defg-hij", meetKey, "Google Meet"},
        AddressCase{"meetSurroundedByWhiteSpace", " \t" + meetKey + "\n", meetKey, "Google Meet"},
        // The host is lower-cased for the key, the path keeps its letters, the test ignores them.
        AddressCase{"keyKeepsPathCase", "HTTPS://Meet.Google.COM/ABC-defg-HIJ",
                    "https://meet.google.com/ABC-defg-HIJ", "Google Meet"},
        AddressCase{"meetAccountPath", "https://meet.google.com/u/1/abc-defg-hij",
                    "https://meet.google.com/u/1/abc-defg-hij", "Google Meet"},
        AddressCase{"meetLookup", "https://meet.google.com/lookup/team.name",
                    "https://meet.google.com/lookup/team.name", "Google Meet"},
        AddressCase{"meetLanding", "https://meet.google.com/landing", std::nullopt, ""},
        AddressCase{"meetHome", "https://meet.google.com/", std::nullopt, ""},
        AddressCase{"meetCodeWithExtraSegment", meetKey + "/extra", std::nullopt, ""},
        AddressCase{"meetPlainHttp", "http://meet.google.com/abc-defg-hij", std::nullopt, ""},
        AddressCase{"meetUserName", "https://someone@meet.google.com/abc-defg-hij", std::nullopt,
                    ""},
        AddressCase{"meetPassword", "https://:secret@meet.google.com/abc-defg-hij", std::nullopt,
                    ""},
        AddressCase{"textWithSpace", meetKey + " notes", std::nullopt, ""},
        AddressCase{"textWithTab", meetKey + "\tnotes", std::nullopt, ""},
        AddressCase{"empty", "  \n", std::nullopt, ""},
        AddressCase{"otherScheme", "ftp://meet.google.com/abc-defg-hij", std::nullopt, ""},
        AddressCase{"meetLookalikeHost", "https://meet.google.com.example.org/abc-defg-hij",
                    std::nullopt, ""},
        AddressCase{"meetSubdomainOfExactHost", "https://x.meet.google.com/abc-defg-hij",
                    std::nullopt, ""},

        AddressCase{"konturRoom", "https://acme.ktalk.ru/Weekly-Sync/",
                    "https://acme.ktalk.ru/Weekly-Sync", "Контур.Толк"},
        AddressCase{"konturCorporateDomain", "https://talk.kontur.ru/abc123",
                    "https://talk.kontur.ru/abc123", "Контур.Толк"},
        AddressCase{"konturRoot", "https://acme.ktalk.ru/", std::nullopt, ""},
        AddressCase{"konturCalendar", "https://acme.ktalk.ru/calendar/x", std::nullopt, ""},
        AddressCase{"konturExcludedAnyCase", "https://acme.ktalk.ru/Recordings", std::nullopt, ""},
        AddressCase{"konturExcludedAfterEmptySegment", "https://acme.ktalk.ru//settings",
                    std::nullopt, ""},

        AddressCase{"zoomJoin", "https://us02web.zoom.us/j/81234567890?pwd=abc",
                    "https://us02web.zoom.us/j/81234567890", "Zoom"},
        AddressCase{"zoomWebClient", "https://app.zoom.com/wc/join/81234567890",
                    "https://app.zoom.com/wc/join/81234567890", "Zoom"},
        AddressCase{"zoomProfile", "https://zoom.us/profile", std::nullopt, ""},
        AddressCase{"zoomJoinWithoutNumber", "https://zoom.us/j/abc", std::nullopt, ""},
        AddressCase{"zoomLookalikeDomain", "https://notzoom.us/j/81234567890", std::nullopt, ""},

        // The key keeps the link's own encoding; QUrl writes the hex digits in capitals.
        AddressCase{"teamsMeetupJoin",
                    "https://teams.microsoft.com/l/meetup-join/19%3ameeting_abc%40thread.v2/"
                    "0?context=%7b%7d",
                    "https://teams.microsoft.com/l/meetup-join/19%3Ameeting_abc%40thread.v2/0",
                    "Microsoft Teams"},
        AddressCase{"teamsConsumer", "https://teams.live.com/meet/9312345678",
                    "https://teams.live.com/meet/9312345678", "Microsoft Teams"},
        AddressCase{"teamsCalendar", "https://teams.microsoft.com/v2/calendar", std::nullopt, ""},

        AddressCase{"telemostJoin", "https://telemost.yandex.ru/j/12345678901234",
                    "https://telemost.yandex.ru/j/12345678901234", "Яндекс Телемост"},
        AddressCase{"telemostHome", "https://telemost.yandex.ru/", std::nullopt, ""},

        AddressCase{"mtsLinkJoin", "https://my.mts-link.ru/j/12345/67890",
                    "https://my.mts-link.ru/j/12345/67890", "МТС Линк"},
        AddressCase{"mtsLinkOldWebinar", "https://events.webinar.ru/12345/67890",
                    "https://events.webinar.ru/12345/67890", "МТС Линк"},
        AddressCase{"mtsLinkBareJoin", "https://my.mts-link.ru/j/", std::nullopt, ""},

        AddressCase{"webexPersonalRoom", "https://acme.webex.com/meet/j.doe",
                    "https://acme.webex.com/meet/j.doe", "Webex"},
        AddressCase{"webexJoinPage", "https://acme.webex.com/acme/j.php?MTID=m1",
                    "https://acme.webex.com/acme/j.php", "Webex"},
        AddressCase{"webexProductPage", "https://www.webex.com/pricing", std::nullopt, ""},

        AddressCase{"jitsiRoom", "https://meet.jit.si/MyRoom", "https://meet.jit.si/MyRoom",
                    "Jitsi Meet"},
        AddressCase{"jitsiRoot", "https://meet.jit.si/", std::nullopt, ""},
        AddressCase{"jitsiStatic", "https://meet.jit.si/static/x", std::nullopt, ""},
        // A room typed in Cyrillic gets the same key as its encoded form.
        AddressCase{"jitsiCyrillicRoom", "https://meet.jit.si/Встреча",
                    "https://meet.jit.si/%D0%92%D1%81%D1%82%D1%80%D0%B5%D1%87%D0%B0", "Jitsi Meet"},
        AddressCase{"jitsiEncodedRoom",
                    "https://meet.jit.si/%D0%92%D1%81%D1%82%D1%80%D0%B5%D1%87%D0%B0",
                    "https://meet.jit.si/%D0%92%D1%81%D1%82%D1%80%D0%B5%D1%87%D0%B0", "Jitsi Meet"},

        AddressCase{"saluteJazzRoom", "https://salutejazz.ru/abc123",
                    "https://salutejazz.ru/abc123", "SaluteJazz"},
        AddressCase{"saluteJazzRoot", "https://salutejazz.ru/", std::nullopt, ""},

        AddressCase{"vkCall", "https://vk.com/call/join/AbCdEf", "https://vk.com/call/join/AbCdEf",
                    "VK Звонки"},
        AddressCase{"vkFeed", "https://vk.com/feed", std::nullopt, ""},
        AddressCase{"unknownHost", "https://example.org/j/123", std::nullopt, ""}),
    [](const auto& info) { return caseName(info.param.name); });

// `room` looks at the decoded, lower-cased path, whatever the address's spelling.
TEST(MeetingRoom, TestsTheDecodedPathIgnoringCase) {
    // The capital J passes because the path is lowered for the test only; browserRoom still keeps
    // the path's own letters in the key.
    EXPECT_EQ(MeetingRules::room("https://zoom.us/J/81234567890"), QString("Zoom"));
    EXPECT_EQ(MeetingRules::room("https://telemost.yandex.ru/J/1"), QString("Яндекс Телемост"));
    EXPECT_EQ(MeetingRules::room("http://zoom.us/j/81234567890"), std::nullopt);
    // Unlike browserRoom, `room` doesn't add a missing scheme, so a caller has to pass a complete
    // https address.
    EXPECT_EQ(MeetingRules::room("zoom.us/j/81234567890"), std::nullopt);
}

// The keys are stored in lower case and the lookup is exact, so a caller has to lower an
// identifier first, as the Chrome line does; the same text with its capital C isn't found.
TEST(MeetingBrowsers, FindsBundlesByLowerCaseIdentifier) {
    const auto& browsers = MeetingRules::browsers();
    // Pins the size of the table, so adding or removing a browser has to change this number as
    // well.
    EXPECT_EQ(browsers.size(), 9);
    EXPECT_EQ(browsers.value(QString("com.google.Chrome").toLower()), "Google Chrome");
    // For an unknown key value() returns an empty string, so a lost entry shows up here as a wrong
    // name and not as a crash.
    EXPECT_EQ(browsers.value("org.mozilla.firefox"), "Firefox");
    EXPECT_EQ(browsers.value("ru.yandex.desktop.yandex-browser"), "Yandex");
    EXPECT_FALSE(browsers.contains("com.google.Chrome"));
}

// An absent provider means that the window isn't taken for a meeting, even if the application
// itself is a known one.
struct WindowCase {
    const char* name;
    QString bundle;
    QString app;
    QString title;
    // Set while the application captures sound. This is the stronger of the two signs: it is
    // enough for Slack or Telegram, where playing alone is not.
    bool input;
    // Set while the application plays sound. It counts for some native applications and not at all
    // for a browser window.
    bool output;
    std::optional<QString> provider;
};

void PrintTo(const WindowCase& c, std::ostream* out) {
    *out << c.name;
}

// Shared by the two tables below, because one function serves both kinds of window: a browser's
// bundle sends it to the title rules, another one to the rules for applications.
class MeetingWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(MeetingWindow, NamesTheProvider) {
    const WindowCase& c = GetParam();
    // A failure here can come from the bundle, the name, the title or the audio flags, so compare
    // the row with its neighbour that differs in just one of them.
    EXPECT_EQ(MeetingRules::window(c.bundle, c.app, c.title, c.input, c.output), c.provider);
}

// Written with its capital C on purpose of the rows below: the browser table knows only the
// lower-case key, so these rows also show that window() ignores the case of a bundle.
const QString chrome = QStringLiteral("com.google.Chrome");
const QString slack = QStringLiteral("com.tinyspeck.slackmacgap");
// A constant at namespace scope is local to its source file, so it doesn't clash with the set of
// the same name in the presence test.
const QString zoom = QStringLiteral("us.zoom.xos");

// A call needs a sign beyond the application itself. For Zoom the title "Zoom Meeting" is enough
// in silence, and so is sound alone under the title "Zoom Workplace", which in silence gives
// nothing. Teams, Webex and the general "Meeting" also accept sound alone; Slack, Telegram and VK
// Звонки need the microphone. Some titles overrule the audio: "Meeting Settings" and "Call ended"
// give no provider even while Zoom captures. Google Meet as an application of its own gives none
// either, with both flags set.
INSTANTIATE_TEST_SUITE_P(
    Native, MeetingWindow,
    ::testing::Values(
        WindowCase{"zoomMeetingTitleWithoutAudio", zoom, "zoom.us", "Zoom Meeting", false, false,
                   "Zoom"},
        WindowCase{"zoomIdleWithoutAudio", zoom, "zoom.us", "Zoom Workplace", false, false,
                   std::nullopt},
        WindowCase{"zoomOnlyPlaying", zoom, "zoom.us", "Zoom Workplace", false, true, "Zoom"},
        WindowCase{"zoomKnownByDisplayName", "us.zoom.other", "zoom.us", "", true, false, "Zoom"},
        WindowCase{"zoomMeetingSettingsWithMicrophone", zoom, "zoom.us", "Meeting Settings", true,
                   false, std::nullopt},
        WindowCase{"zoomCallEndedWithMicrophone", zoom, "zoom.us", "Call ended", true, true,
                   std::nullopt},
        WindowCase{"slackChannelWithoutAudio", slack, "Slack", "general - Acme", false, false,
                   std::nullopt},
        // The input flag is also set when Slack's ".helper" process captures.
        WindowCase{"slackChannelWhileCapturing", slack, "Slack", "general - Acme", true, false,
                   "Slack"},
        WindowCase{"slackOnlyPlaying", slack, "Slack", "general - Acme", false, true, std::nullopt},
        // Helpers are matched through their application; their own identifier names nothing.
        WindowCase{"slackHelperOnItsOwn", slack + ".helper", "Slack Helper", "", true, false,
                   std::nullopt},
        WindowCase{"telegramOnlyPlaying", "ru.keepcoder.telegram", "Telegram", "Saved Messages",
                   false, true, std::nullopt},
        WindowCase{"telegramDesktopCapturing", "org.telegram.desktop", "Telegram", "", true, false,
                   "Telegram"},
        WindowCase{"whatsappByPrefix", "net.whatsapp.WhatsApp", "WhatsApp", "", true, false,
                   "WhatsApp"},
        WindowCase{"faceTimeCapturing", "com.apple.FaceTime", "FaceTime", "", true, false,
                   "FaceTime"},
        WindowCase{"teamsOnlyPlaying", "com.microsoft.teams2", "Microsoft Teams",
                   "Calendar | Microsoft Teams", false, true, "Microsoft Teams"},
        WindowCase{"webexMeetingsApp", "com.cisco.webexmeetingsapp", "Webex", "", true, false,
                   "Webex"},
        WindowCase{"webexNewBundle", "com.webex.meetingmanager", "Webex", "", false, true, "Webex"},
        WindowCase{"konturByBundle", "ru.kontur.ktalk", "Kontur", "", false, true, "Контур.Толк"},
        WindowCase{"konturByRussianName", "com.example.desktop", "Контур.Толк", "", true, false,
                   "Контур.Толк"},
        WindowCase{"konturByNameEnding", "com.example.desktop", "Корпоративный Толк", "", true,
                   false, "Контур.Толк"},
        WindowCase{"aliasSberJazz", "ru.sber.jazz", "SberJazz", "", true, false, "SaluteJazz"},
        WindowCase{"aliasUpperCaseCyrillic", "ru.mts.link", "МТС ЛИНК", "", true, false,
                   "МТС Линк"},
        // Not an audio-output provider: sound alone is no call.
        WindowCase{"aliasOnlyPlaying", "ru.vk.calls", "VK Звонки", "", false, true, std::nullopt},
        WindowCase{"genericMeetingApp", "com.example.meet", "Meetings", "", false, true, "Meeting"},
        WindowCase{"telemostApp", "ru.yandex.telemost", "Яндекс Телемост", "", false, true,
                   "Яндекс Телемост"},
        WindowCase{"unknownAppWithMeetingTitle", "com.example.notes", "Notes", "Team meeting", true,
                   false, std::nullopt},
        // The web application's bundle decides, whatever name it shows.
        WindowCase{"googleMeetWebApp", "com.google.Chrome.app.kjgfgldnnfoeklkmfkjfagphfepbbdan",
                   "Meeting", "Meeting abc-defg-hij", true, true, std::nullopt},
        WindowCase{"googleMeetByName", "com.example.wrapper", "Google Meet", "Meeting", true, true,
                   std::nullopt}),
    [](const auto& info) { return caseName(info.param.name); });

// In a browser the title has to name a provider, and then either the microphone or a meeting word
// must back it: "Weekly sync | Microsoft Teams" counts only while capturing, "Meeting with Anna |
// Microsoft Teams" also in silence. Exclusions win over both, so assistant, dictation, join and
// left pages give nothing even with the microphone on. The rules have an order: "Zoom or Microsoft
// Teams call" names Teams, though Zoom stands first in the title. Words count only as a whole, so
// "Zoomers" isn't Zoom and "Recall" isn't a call.
INSTANTIATE_TEST_SUITE_P(
    Browser, MeetingWindow,
    ::testing::Values(WindowCase{"teamsTitleWhileCapturing", chrome, "Google Chrome",
                                 "Weekly sync | Microsoft Teams", true, false, "Microsoft Teams"},
                      WindowCase{"teamsTitleWithMeetingWord", chrome, "Google Chrome",
                                 "Meeting with Anna | Microsoft Teams", false, false,
                                 "Microsoft Teams"},
                      WindowCase{"teamsTitleWithoutEither", chrome, "Google Chrome",
                                 "Weekly sync | Microsoft Teams", false, false, std::nullopt},
                      WindowCase{"playingDoesNotCountInBrowser", chrome, "Google Chrome",
                                 "Weekly sync | Microsoft Teams", false, true, std::nullopt},
                      WindowCase{"firstRuleWins", chrome, "Google Chrome",
                                 "Zoom or Microsoft Teams call", false, false, "Microsoft Teams"},
                      WindowCase{"webexBeforeJitsi", "com.apple.Safari", "Safari", "Webex vs Jitsi",
                                 true, false, "Webex"},
                      WindowCase{"noTitleRule", chrome, "Google Chrome",
                                 "Team meeting notes - Google Docs", true, false, std::nullopt},
                      WindowCase{"chatgptExcluded", chrome, "Google Chrome",
                                 "ChatGPT - Zoom call summary", true, false, std::nullopt},
                      WindowCase{"assistantDomainExcluded", chrome, "Google Chrome",
                                 "Zoom meeting notes - claude.ai", true, false, std::nullopt},
                      WindowCase{"russianDictationExcluded", "ru.yandex.desktop.yandex-browser",
                                 "Yandex", "Диктовка — Telegram", true, false, std::nullopt},
                      WindowCase{"joinPageIsNoCall", chrome, "Google Chrome",
                                 "Join a meeting - Zoom", true, false, std::nullopt},
                      WindowCase{"russianLeftPageIsNoCall", chrome, "Google Chrome",
                                 "Вы покинули встречу — Телемост", true, false, std::nullopt},
                      WindowCase{"russianMeetingWordUpperCase", "ru.yandex.desktop.yandex-browser",
                                 "Yandex", "ВСТРЕЧА — Телемост", false, false, "Яндекс Телемост"},
                      WindowCase{"vkCallsRussianTitle", "org.mozilla.firefox", "Firefox",
                                 "VK Звонки — звонок", false, false, "VK Звонки"},
                      WindowCase{"jitsiInFirefox", "org.mozilla.firefox", "Firefox",
                                 "Jitsi Meet | MyRoom", true, false, "Jitsi Meet"},
                      WindowCase{"wordInsideWordIsNoProvider", chrome, "Google Chrome",
                                 "Zoomers call", true, false, std::nullopt},
                      // "call" glued to Cyrillic letters is not the word "call".
                      WindowCase{"cyrillicLettersAreWordCharacters", chrome, "Google Chrome",
                                 "Slack callбэк", false, false, std::nullopt},
                      WindowCase{"recallIsNoMeetingWord", chrome, "Google Chrome",
                                 "Total Recall - Slack", false, false, std::nullopt},
                      WindowCase{"notABrowser", "com.example.editor", "Editor",
                                 "Microsoft Teams meeting", true, false, std::nullopt}),
    [](const auto& info) { return caseName(info.param.name); });

// The verdict rests on the title alone; no bundle, application name or audio flag takes part.
struct TitleCase {
    const char* name;
    QString title;
    bool ended;
};

void PrintTo(const TitleCase& c, std::ostream* out) {
    *out << c.name;
}

class EndedTitle : public ::testing::TestWithParam<TitleCase> {};

TEST_P(EndedTitle, SaysWhetherTheUserLeft) {
    // A wrong true would take a running meeting for a finished one, so the false rows matter as
    // much as the true ones.
    EXPECT_EQ(MeetingRules::endedTitle(GetParam().title), GetParam().ended);
}

// Whole phrases decide, not single words: "You left the meeting" is an end, "Left panel settings"
// is not, and "Звонок завершен" is one while "Звонок с командой" isn't. Letter case doesn't
// matter, in Cyrillic as in Latin, and the spellings with е and ё both count, so a new Russian
// phrase needs both. The Google Meet home and landing pages count as an end too, although their
// titles say nothing of leaving. An empty title is no end.
INSTANTIATE_TEST_SUITE_P(
    Titles, EndedTitle,
    ::testing::Values(TitleCase{"youLeft", "You left the meeting", true},
                      TitleCase{"youHaveLeft", "You've left the meeting - Google Meet", true},
                      TitleCase{"youHaveLeftLong", "YOU HAVE LEFT THE CALL", true},
                      TitleCase{"meetingHasEnded", "This meeting has ended", true},
                      TitleCase{"callEnded", "Call ended", true},
                      TitleCase{"russianYouLeft", "Вы покинули встречу", true},
                      TitleCase{"russianYouExited", "ВЫ ВЫШЛИ ИЗ ЗВОНКА", true},
                      TitleCase{"russianMeetingOver", "Встреча завершена", true},
                      TitleCase{"russianCallEndedE", "Звонок завершен", true},
                      TitleCase{"russianCallEndedYo", "Звонок завершён", true},
                      TitleCase{"russianCallEndedYoUpperCase", "ЗВОНОК ЗАВЕРШЁН", true},
                      TitleCase{"meetHomeRussian", "Главная страница – Google Meet", true},
                      TitleCase{"meetLanding", "Google Meet - landing", true},
                      TitleCase{"meetingInProgress", "Meet - abc-defg-hij", false},
                      TitleCase{"russianCallInProgress", "Звонок с командой", false},
                      TitleCase{"leftPanel", "Left panel settings", false},
                      TitleCase{"empty", "", false}),
    [](const auto& info) { return caseName(info.param.name); });
