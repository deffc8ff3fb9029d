#pragma once

#include <gst/gst.h>

#include <functional>
#include <memory>

#include "platform/linux/capture/GstSupport.h"

class MainThreadMailbox;
class QObject;

// Hands every message of a pipeline's bus to `handler` on the thread of `receiver` (the main
// thread), in order. A synchronous bus handler posts them through a mailbox, so this works with
// any Qt event dispatcher, GLib-based or not. After destruction the handler is never called
// again, not even for messages already queued.
class GstBusRelay {
public:
    GstBusRelay(GstElement* pipeline, QObject* receiver, std::function<void(GstMessage*)> handler);
    ~GstBusRelay();
    GstBusRelay(const GstBusRelay&) = delete;
    GstBusRelay& operator=(const GstBusRelay&) = delete;

private:
    gst::Ref<GstBus> bus_;
    std::shared_ptr<MainThreadMailbox> mailbox_;
};
