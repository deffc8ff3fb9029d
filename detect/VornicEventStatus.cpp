/*
 * Folds a connection's failures into one code, 0 meaning none so far.
 */
#include "detect/VornicEventStatus.h"

#include "platform/ScriptingStatus.h"

void VornicEventStatus::eventDidFail(qint64 code) {
    if (code_ == 0 || code == ScriptingStatus::refused) {
        code_ = code;
    }
}
