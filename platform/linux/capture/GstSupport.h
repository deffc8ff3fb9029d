#pragma once

#include <gst/gst.h>

#include <QString>
#include <memory>

#include "platform/base/PlatformError.h"

// Small helpers shared by the GStreamer pipelines of the capture back end.
namespace gst {

// Initialises GStreamer once per process.
void ensureInitialised();

struct ObjectUnref {
    void operator()(gpointer object) const { gst_object_unref(object); }
};
struct MessageUnref {
    void operator()(GstMessage* message) const { gst_message_unref(message); }
};

// An owned reference to a GStreamer object (pipeline, bus, pad).
template <typename T>
using Ref = std::unique_ptr<T, ObjectUnref>;
using MessageRef = std::shared_ptr<GstMessage>;

// An element from its factory, added to `bin`; a missing plugin throws PlatformError of the
// capture domain with `code`.
GstElement* add(GstBin* bin, const char* factory, int code);
// A capsfilter with the caps written as text, added to `bin`.
GstElement* addCaps(GstBin* bin, const char* caps);
// Links the elements in order; a refusal throws PlatformError of the capture domain with `code`.
void link(std::initializer_list<GstElement*> chain, int code);

// The error carried by a bus message, with GStreamer's own domain and code, a Russian sentence
// for the user (the system error's where GStreamer names one) and GStreamer's text as detail.
PlatformError errorOf(GstMessage* message);
// The same text under the capture domain and `code`.
PlatformError captureErrorOf(GstMessage* message, int code);

}  // namespace gst
