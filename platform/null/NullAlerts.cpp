#include "platform/null/NullAlerts.h"

QCoro::Task<int> NullAlerts::run(Alert alert) {
    const int escape = alert.escapeButton;  // a copy (DESIGN.md, "Coroutine pitfalls")
    co_return escape;
}
