/*
 * A token bucket: elapsed time earns credit and each kept frame spends one.
 */
#include "platform/linux/capture/FramePacer.h"

#include <algorithm>

bool FramePacer::admit(std::uint64_t nanoseconds) {
    if (started_ && nanoseconds > last_) {
        // At 30 a second, 20 ms earn 0.6 credit.
        credit_ = std::min(burst, credit_ + double(nanoseconds - last_) * rate_ / 1e9);
    }
    started_ = true;
    last_ = std::max(last_, nanoseconds);
    if (credit_ < 1.0) {
        return false;
    }
    credit_ -= 1.0;
    return true;
}
