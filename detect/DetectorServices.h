#pragma once

#include <memory>

#include "platform/LoopClock.h"
#include "platform/PromptPanels.h"
#include "platform/SignalSources.h"

class Settings;

// What the call detector observes and uses: the desktop's meeting signals, the prompt panel,
// the time its loops run by, and the settings that the prompt's checkbox reads and writes.
struct DetectorServices {
    SignalSources sources;
    std::shared_ptr<PromptPanels> prompts;  // none: nothing is ever shown
    std::shared_ptr<LoopClock> clock;       // none: real time
    Settings* settings = nullptr;           // none: the checkbox starts off and is not kept
};

// The services with every absent source and the prompt panels replaced by their null objects,
// and real time for an absent clock.
DetectorServices withNullObjects(DetectorServices services);
