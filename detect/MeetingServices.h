#pragma once

#include <QString>
#include <QStringList>

// A set of web hosts that belong to one meeting service.
struct HostGroup {
    enum class Kind {
        Exact,   // the host is one of the names
        Domain,  // the host is one of the names or lies under one of them
    };

    Kind kind = Kind::Exact;
    QStringList names;

    // `host` must already be lower-cased.
    bool contains(const QString& host) const;
};

// Where the meeting services live on the web, and the two application names the rules need
// besides. When a service moves or renames its client, this table is the one place to change;
// the rules themselves only refer to it.
struct MeetingServices {
    HostGroup meet;
    HostGroup kontur;
    HostGroup zoom;
    HostGroup teams;
    HostGroup telemost;
    HostGroup mtsLink;
    HostGroup webex;
    HostGroup jitsi;
    HostGroup saluteJazz;
    HostGroup vk;

    // The Zoom desktop client's display name, lower-case.
    QString zoomClientName;
    // The web domain of the second AI chat assistant whose dictation uses the microphone in a
    // browser window; its windows are never meetings.
    QString assistantDomain;

    static const MeetingServices& standard();
};
