#include "detect/CallDetector.h"

CallDetector::CallDetector(DetectorServices services, QObject* parent)
    : QObject(parent), services_(withNullObjects(std::move(services))) {}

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

void CallDetector::configure(std::weak_ptr<MeetingRecorder> recorder, DetectionSwitches switches) {
    const Recorder model = recorder.lock();
    const bool runs = switches.anyOn() && model && !model->owner().isEmpty();
    if (runs && looping() && switches == switches_ && model == recorder_.lock() &&
        model->owner() == owner_) {
        return;
    }
    cancelLoops();
    ++generation_;
    // A change of switches alone leaves the desktop as it was: what is on screen, what was
    // announced and an open question stay, or a meeting still on screen would be taken up again.
    if (!runs || model != recorder_.lock() || model->owner() != owner_) {
        forget(model);
    }
    recorder_ = recorder;
    owner_ = runs ? model->owner() : QString();
    switches_ = switches;
    if (!switches.autoStart) {
        waitForMeet_ = false;
    }

    if (runs) {
        const quint64 generation = generation_;
        browserLoop_ = std::make_shared<bool>(false);
        loop_ = std::make_shared<bool>(false);
        // Each loop runs on by itself until its handle, its generation or this detector ends it.
        [[maybe_unused]] auto browsing =
            browserLoop(switches.tabs, recorder, generation, browserLoop_);
        [[maybe_unused]] auto watching = mainLoop(recorder, generation, loop_);
        return;
    }
    recordingStart_.reset();
    pendingCall_.reset();
}

void CallDetector::forget(const Recorder& recorder) {
    browserRooms_.clear();
    browsersOK_ = false;
    firefoxRead_.clear();
    if (recorder) {
        recorder->setBrowserAccessNote(QString());
    }
    closePrompt();
    presence_ = MeetingPresence();
    waitForMeet_ = false;
}

bool CallDetector::alive(quint64 generation, const LoopHandle& handle) const {
    return !*handle && generation_ == generation;
}
