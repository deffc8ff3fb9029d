/*
 * Fills the gaps in a set of services so that sources, prompts and clock can be used without null
 * checks; settings may stay null.
 */
#include "detect/DetectorServices.h"

#include "platform/base/SteadyLoopClock.h"
#include "platform/null/NullObjects.h"
#include "platform/null/NullPromptPanels.h"

DetectorServices withNullObjects(DetectorServices services) {
    services.sources = withNullObjects(std::move(services.sources));
    services.prompts = orNull<NullPromptPanels>(std::move(services.prompts));
    services.clock = orNull<SteadyLoopClock>(std::move(services.clock));
    return services;
}
