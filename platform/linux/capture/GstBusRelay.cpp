#include "platform/linux/capture/GstBusRelay.h"

#include "platform/linux/desktop/MainThreadMailbox.h"

namespace {

struct Link {
    std::shared_ptr<MainThreadMailbox> mailbox;
    std::function<void(GstMessage*)> handler;
};

// Runs on the thread that posted the message (a streaming thread, or the main thread during a
// state change); the message goes on to the main thread and is dropped from the bus.
GstBusSyncReply forward(GstBus*, GstMessage* message, gpointer data) {
    auto* link = static_cast<Link*>(data);
    gst::MessageRef held(gst_message_ref(message), gst::MessageUnref());
    link->mailbox->post([handler = link->handler, held] { handler(held.get()); });
    return GST_BUS_DROP;
}

}  // namespace

GstBusRelay::GstBusRelay(GstElement* pipeline, QObject* receiver,
                         std::function<void(GstMessage*)> handler)
    : bus_(gst_element_get_bus(pipeline)), mailbox_(MainThreadMailbox::create(receiver)) {
    auto* link = new Link{mailbox_, std::move(handler)};
    gst_bus_set_sync_handler(bus_.get(), forward, link,
                             [](gpointer data) { delete static_cast<Link*>(data); });
}

GstBusRelay::~GstBusRelay() {
    mailbox_->close();
    gst_bus_set_sync_handler(bus_.get(), nullptr, nullptr, nullptr);
}
