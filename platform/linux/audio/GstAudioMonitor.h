#pragma once

#include <gst/gst.h>

#include "platform/ScreenCapture.h"
#include "platform/linux/capture/GstSupport.h"

class SampleBufferDelegate;
class SerialQueue;

// The computer's sound (the default output's monitor) captured through GStreamer into an
// application sink, for levels: writes nothing, hands each buffer to the delegate as output of
// type audio on the given serial queue. Start and stop wait for the sound server on the thread
// pool; the stream must not be destroyed while one of them runs.
class GstAudioMonitor : public CaptureStream {
public:
    GstAudioMonitor(SampleBufferDelegate* delegate, SerialQueue* queue);
    ~GstAudioMonitor() override;

    QCoro::Task<void> startCapture() override;
    QCoro::Task<void> stopCapture() override;

private:
    static GstFlowReturn onSample(GstElement* sink, gpointer self);
    void deliver(GstSample* sample);
    gst::Ref<GstElement> buildPipeline();

    SampleBufferDelegate* delegate_;
    SerialQueue* queue_;
    gst::Ref<GstElement> pipeline_;
};
