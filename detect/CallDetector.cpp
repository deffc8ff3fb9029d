#include "detect/CallDetector.h"

#include "platform/SteadyLoopClock.h"

CallDetector::CallDetector(DetectorServices services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {
    if (!services_.clock) {
        services_.clock = std::make_shared<SteadyLoopClock>();
    }
}

CallDetector::~CallDetector() {
    cancelLoops();
    closePrompt();
}

void CallDetector::cancelLoops() {
    for (LoopHandle* handle : {&loop_, &browserLoop_}) {
        if (*handle) {
            **handle = true;
            handle->reset();
        }
    }
}

void CallDetector::configure(std::weak_ptr<MeetingRecorder> recorder, bool enabled, bool tabs,
                             bool autoStart, bool autoStop) {
    cancelLoops();
    browserRooms_.clear();
    const Recorder model = recorder.lock();
    if (model) {
        model->setBrowserAccessNote(QString());
    }
    ++generation_;
    closePrompt();
    presence_ = MeetingPresence();
    recorder_ = recorder;
    browsersOK_ = false;
    waitForMeet_ = false;

    if ((enabled || autoStart || autoStop) && model && !model->owner().isEmpty()) {
        const quint64 generation = generation_;
        browserLoop_ = std::make_shared<bool>(false);
        loop_ = std::make_shared<bool>(false);
        // Each loop runs on by itself until its handle, its generation or this detector ends it.
        [[maybe_unused]] auto browsing = browserLoop(tabs, recorder, generation, browserLoop_);
        [[maybe_unused]] auto watching =
            mainLoop(recorder, generation, Switches{enabled, autoStart, autoStop}, loop_);
        return;
    }
    recordingStart_.reset();
    pendingCall_.reset();
}

bool CallDetector::alive(quint64 generation, const LoopHandle& handle) const {
    return !*handle && generation_ == generation;
}
