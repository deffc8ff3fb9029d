#include "detect/VornicEventStatus.h"

#include "detect/ScriptingStatus.h"

void VornicEventStatus::eventDidFail(qint64 code) {
    if (code_ == 0 || code == ScriptingStatus::refused) {
        code_ = code;
    }
}
