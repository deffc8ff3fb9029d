/*
 * Answers the request for an input with a capture error that carries the device's identifier as
 * its detail.
 */
#include "platform/null/NullMicrophoneSession.h"

#include "platform/ScreenCapture.h"
#include "platform/base/PlatformError.h"

std::shared_ptr<MicrophoneInput> NullMicrophoneSession::makeInput(const CaptureDevice& device) {
    throw PlatformError(CaptureErrors::domain, CaptureErrors::failedToStart,
                        QStringLiteral("Микрофон недоступен."), device.uniqueID);
}
