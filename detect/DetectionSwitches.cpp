/*
 * Reads the four switches into one value, matched to the struct's fields by position, not by name.
 */
#include "detect/DetectionSwitches.h"

#include "platform/base/SettingsKeys.h"

DetectionSwitches DetectionSwitches::read(const Settings& settings) {
    return {SettingsKeys::meetingPromptsOn(settings), SettingsKeys::meetingTabsOn(settings),
            SettingsKeys::meetingAutoStartOn(settings), SettingsKeys::meetingAutoStopOn(settings)};
}
