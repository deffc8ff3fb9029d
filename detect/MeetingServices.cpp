/*
 * Matches a lower-cased host against the names of one service and holds the single table of those
 * names, built on first use and shared by its callers.
 */
#include "detect/MeetingServices.h"

bool HostGroup::contains(const QString& host) const {
    for (const QString& name : names) {
        if (host == name) {
            return true;
        }
        // The added dot keeps the match on a label boundary: "acme.ktalk.ru" ends with ".ktalk.ru"
        // and belongs to it, "notktalk.ru" does not.
        if (kind == Kind::Domain && host.endsWith(QLatin1Char('.') + name)) {
            return true;
        }
    }
    return false;
}

const MeetingServices& MeetingServices::standard() {
    using Kind = HostGroup::Kind;
    // Initialised once even when several threads arrive first; being const, it is then read
    // without a lock.
    static const MeetingServices services{
        .meet = {Kind::Exact, {"meet.google.com"}},
        // Company rooms live on subdomains, "acme.ktalk.ru".
        .kontur = {Kind::Domain, {"ktalk.ru", "talk.kontur.ru"}},
        // Join links carry a vanity subdomain, "us02web.zoom.us".
        .zoom = {Kind::Domain, {"zoom.us", "zoom.com"}},
        .teams = {Kind::Domain, {"teams.microsoft.com", "teams.live.com", "teams.cloud.microsoft"}},
        .telemost = {Kind::Exact, {"telemost.yandex.ru", "telemost.yandex.com"}},
        .mtsLink = {Kind::Domain, {"mts-link.ru", "webinar.ru"}},
        .webex = {Kind::Domain, {"webex.com"}},
        .jitsi = {Kind::Exact, {"meet.jit.si"}},
        .saluteJazz = {Kind::Exact, {"salutejazz.ru", "jazz.sber.ru"}},
        .vk = {Kind::Domain, {"vk.com", "vk.ru"}},
        .zoomClientName = "zoom.us",
        .assistantDomain = "claude.ai",
    };
    return services;
}
