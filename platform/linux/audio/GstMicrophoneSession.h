#pragma once

#include <gst/gst.h>

#include <QMutex>
#include <QString>
#include <memory>

#include "platform/MicrophoneSession.h"
#include "platform/linux/capture/GstSupport.h"

// A microphone (a sound-server source) captured through GStreamer into an application sink,
// its buffers handed to the delegate on the session's serial queue. Records nothing. The delegate
// must outlive the work already posted to that queue.
class GstMicrophoneSession : public MicrophoneSession {
public:
    GstMicrophoneSession();
    ~GstMicrophoneSession() override;

    std::shared_ptr<MicrophoneInput> makeInput(const CaptureDevice& device) override;
    bool canAddInput(const MicrophoneInput& input) override;
    void addInput(std::shared_ptr<MicrophoneInput> input) override;
    bool canAddOutput(const AudioFormat& format) override;
    void addOutput(const AudioFormat& format, SampleBufferDelegate* delegate,
                   SerialQueue* queue) override;

    void startRunning() override;
    void stopRunning() override;
    bool isRunning() override;

private:
    struct Input;
    static GstFlowReturn onSample(GstElement* sink, gpointer self);
    void deliver(GstSample* sample);
    gst::Ref<GstElement> buildPipeline();

    std::shared_ptr<Input> input_;
    SampleBufferDelegate* delegate_ = nullptr;
    SerialQueue* queue_ = nullptr;
    gst::Ref<GstElement> pipeline_;
    bool running_ = false;
};
