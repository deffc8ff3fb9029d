#include "platform/linux/capture/Mp4Remux.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ScreenCapture.h"
#include "platform/linux/capture/GstBusRelay.h"
#include "platform/linux/desktop/MainThreadMailbox.h"

namespace {

// The demuxer gives each fragment of a variable-rate track the average rate of its own samples
// as the caps' framerate, and the muxer makes every new caps a new sample description: an hour
// of a screen recording had 1304 of them, and players refuse a track with more than 1024. The
// rate describes no sample (each has its own duration): it is left out, and caps that then say
// nothing new are not passed on. `data` holds the caps last passed on.
GstPadProbeReturn steadyCaps(GstPad*, GstPadProbeInfo* info, gpointer data) {
    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
    if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) {
        return GST_PAD_PROBE_OK;
    }
    GstCaps* given = nullptr;
    gst_event_parse_caps(event, &given);
    GstCaps* caps = gst_caps_copy(given);
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        gst_structure_remove_field(gst_caps_get_structure(caps, i), "framerate");
    }
    auto* last = static_cast<GstCaps**>(data);
    if (*last && gst_caps_is_equal(*last, caps)) {
        gst_caps_unref(caps);
        return GST_PAD_PROBE_DROP;
    }
    gst_caps_replace(last, caps);
    gst_event_unref(event);
    GST_PAD_PROBE_INFO_DATA(info) = gst_event_new_caps(caps);
    gst_caps_unref(caps);
    return GST_PAD_PROBE_OK;
}

// Links each track that the demuxer finds to a new pad of the muxer, through a queue. Runs on
// the demuxer's streaming thread before any data flows.
void linkTrack(GstElement* demuxer, GstPad* pad, gpointer data) {
    auto* muxer = static_cast<GstElement*>(data);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    if (!caps) {
        caps = gst_pad_query_caps(pad, nullptr);
    }
    const gchar* media = gst_structure_get_name(gst_caps_get_structure(caps, 0));
    const char* templateName = g_str_has_prefix(media, "video/")   ? "video_%u"
                               : g_str_has_prefix(media, "audio/") ? "audio_%u"
                                                                   : nullptr;
    gst_caps_unref(caps);
    if (!templateName) {
        return;
    }
    GstBin* bin = GST_BIN(GST_ELEMENT_PARENT(demuxer));
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    // The demuxer hands out samples in time order and the muxer waits until every track has one:
    // while one track has a hole (the sound stalled for a few seconds while recording), the
    // other's samples must all wait in its queue. A queue limited to a second stopped the remux
    // there for good. Compressed samples are small: the only limit is a generous size.
    g_object_set(queue, "max-size-buffers", 0u, "max-size-time", guint64(0), "max-size-bytes",
                 guint(256 * 1024 * 1024), nullptr);
    gst_bin_add(bin, queue);
    gst_element_sync_state_with_parent(queue);
    gst::Ref<GstPad> queueSink(gst_element_get_static_pad(queue, "sink"));
    gst::Ref<GstPad> queueSource(gst_element_get_static_pad(queue, "src"));
    gst_pad_add_probe(queueSink.get(), GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM, steadyCaps,
                      new GstCaps*(nullptr), [](gpointer data) {
                          auto* last = static_cast<GstCaps**>(data);
                          gst_caps_replace(last, nullptr);
                          delete last;
                      });
    gst::Ref<GstPad> muxerSink(gst_element_request_pad_simple(muxer, templateName));
    if (!muxerSink || gst_pad_link(pad, queueSink.get()) != GST_PAD_LINK_OK ||
        gst_pad_link(queueSource.get(), muxerSink.get()) != GST_PAD_LINK_OK) {
        GST_ELEMENT_ERROR(demuxer, CORE, NEGOTIATION, (nullptr), ("track not linked"));
    }
}

// Makes the remuxed file durable before it replaces the original, so that a power cut cannot
// leave an empty file under the recording's name. Returns an errno, or 0.
int flushAndReplace(const QByteArray& temporary, const QByteArray& path) {
    const int file = ::open(temporary.constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0) {
        return errno;
    }
    const int synced = ::fsync(file) == 0 ? 0 : errno;
    ::close(file);
    if (synced != 0) {
        return synced;
    }
    if (std::rename(temporary.constData(), path.constData()) != 0) {
        return errno;
    }
    const QByteArray folder = QFileInfo(QString::fromLocal8Bit(path)).absolutePath().toLocal8Bit();
    const int directory = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory >= 0) {
        ::fsync(directory);
        ::close(directory);
    }
    return 0;
}

std::function<void()> beforeReplace;

}  // namespace

void Mp4Remux::setBeforeReplace(std::function<void()> hook) {
    beforeReplace = std::move(hook);
}

QString Mp4Remux::temporaryPathFor(const QString& path) {
    const QFileInfo info(path);
    return info.dir().filePath(QStringLiteral(".%1.remux").arg(info.fileName()));
}

Mp4Remux::Mp4Remux(QString path, Done done)
    : path_(std::move(path)),
      temporary_(temporaryPathFor(path_)),
      done_(std::move(done)),
      mailbox_(MainThreadMailbox::create(&context_)) {}

Mp4Remux::~Mp4Remux() {
    mailbox_->close();
    stopPipeline();
    // Once the rename has been handed to a worker the hidden file is (or becomes) the original.
    if (!renaming_) {
        QFile::remove(temporary_);
    }
}

void Mp4Remux::start() {
    gst::ensureInitialised();
    try {
        pipeline_.reset(GST_ELEMENT(gst_object_ref_sink(gst_pipeline_new("remux"))));
        GstBin* bin = GST_BIN(pipeline_.get());
        GstElement* source = gst::add(bin, "filesrc", CaptureErrors::failedToStart);
        GstElement* demuxer = gst::add(bin, "qtdemux", CaptureErrors::failedToStart);
        GstElement* muxer = gst::add(bin, "mp4mux", CaptureErrors::failedToStart);
        GstElement* sink = gst::add(bin, "filesink", CaptureErrors::failedToStart);
        g_object_set(source, "location", QFile::encodeName(path_).constData(), nullptr);
        g_object_set(sink, "location", QFile::encodeName(temporary_).constData(), nullptr);
        gst::link({source, demuxer}, CaptureErrors::failedToStart);
        gst::link({muxer, sink}, CaptureErrors::failedToStart);
        g_signal_connect(demuxer, "pad-added", G_CALLBACK(linkTrack), muxer);
        relay_ = std::make_unique<GstBusRelay>(
            pipeline_.get(), &context_, [this](GstMessage* message) { handleMessage(message); });
    } catch (const PlatformError& error) {
        // Reported like any later failure: through `done`, on the main thread.
        mailbox_->post([this, error] { fail(error); });
        return;
    }
    gst_element_set_state(pipeline_.get(), GST_STATE_PLAYING);
}

void Mp4Remux::handleMessage(GstMessage* message) {
    switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_ERROR:
            fail(gst::errorOf(message));
            break;
        case GST_MESSAGE_EOS: {
            // NULL closes the hidden file; the flush and the rename may take a while for a long
            // recording, so they run on a worker, off the main thread.
            stopPipeline();
            renaming_ = true;
            QThreadPool::globalInstance()->start([temporary = QFile::encodeName(temporary_),
                                                  path = QFile::encodeName(path_),
                                                  mailbox = mailbox_, hook = beforeReplace, this] {
                if (hook) {
                    hook();
                }
                const int failure = flushAndReplace(temporary, path);
                mailbox->post([this, failure] {
                    if (failure != 0) {
                        renaming_ = false;
                        fail(PlatformError(QStringLiteral("posix"), failure,
                                           QString::fromLocal8Bit(std::strerror(failure))));
                        return;
                    }
                    Done done = std::move(done_);
                    done(std::nullopt);
                });
            });
            break;
        }
        default:
            break;
    }
}

void Mp4Remux::fail(PlatformError error) {
    stopPipeline();
    QFile::remove(temporary_);
    if (done_) {
        Done done = std::move(done_);
        done(std::move(error));
    }
}

void Mp4Remux::stopPipeline() {
    if (pipeline_) {
        gst_element_set_state(pipeline_.get(), GST_STATE_NULL);
    }
}
