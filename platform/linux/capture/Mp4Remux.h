#pragma once

#include <gst/gst.h>

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/base/PlatformError.h"
#include "platform/linux/capture/GstSupport.h"

class GstBusRelay;
class MainThreadMailbox;

// Rewrites a fragmented MP4 as a regular one (one sample table in the moov) in place, without
// re-encoding: the tracks are copied into a hidden file beside it, which is flushed to disk and
// then renamed over the original. Until that rename the original stays untouched, so a crash or
// a failure at any point leaves a playable file. `done` runs on the main thread with the
// failure, if any, and may destroy this object.
class Mp4Remux {
public:
    using Done = std::function<void(std::optional<PlatformError> failure)>;

    Mp4Remux(QString path, Done done);
    // Stops a remux in progress and removes its hidden file; the original stays as it was.
    ~Mp4Remux();
    Mp4Remux(const Mp4Remux&) = delete;
    Mp4Remux& operator=(const Mp4Remux&) = delete;

    void start();
    // The remux has written its file and is renaming it over the original; from here on it
    // ends with that rename, whatever the caller's patience.
    bool replacing() const { return renaming_; }

    // The hidden file that a remux of `path` writes.
    static QString temporaryPathFor(const QString& path);

    // Tests only: runs on the worker right before the rename, so that a test can hold a remux
    // at that step. Empty by default.
    static void setBeforeReplace(std::function<void()> hook);

private:
    void handleMessage(GstMessage* message);
    void fail(PlatformError error);
    void stopPipeline();

    const QString path_;
    const QString temporary_;
    Done done_;
    QObject context_;
    gst::Ref<GstElement> pipeline_;
    std::unique_ptr<GstBusRelay> relay_;
    std::shared_ptr<MainThreadMailbox> mailbox_;
    bool renaming_ = false;
};
