/*
 * Packs the build's limit macros into the struct, in field order.
 */
#include "platform/base/UpdateLimits.h"

UpdateLimits UpdateLimits::ofBuild() {
    return {VORNIC_UPDATE_FEED_LIMIT, VORNIC_UPDATE_IMAGE_LIMIT, VORNIC_UPDATE_UNPACKED_LIMIT,
            VORNIC_UPDATE_ENTRY_LIMIT, VORNIC_UPDATE_DEPTH_LIMIT};
}
