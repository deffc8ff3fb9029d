/*
 * Presents a MacUpdate as the window's Updates interface. State is read from the updater on every
 * call, its three change signals are merged into the single changed signal, and checks and
 * installs are awaited on it.
 */
#include "app/MacUpdateAdapter.h"

#include "update/MacUpdate.h"

MacUpdateAdapter::MacUpdateAdapter(std::shared_ptr<MacUpdate> updater, QObject* parent)
    : Updates(parent), updater_(std::move(updater)) {
    for (auto signal :
         {&MacUpdate::availableChanged, &MacUpdate::noteChanged, &MacUpdate::busyChanged}) {
        connect(updater_.get(), signal, this, &Updates::changed);
    }
}

std::optional<QString> MacUpdateAdapter::availableVersion() const {
    const std::optional<MacRelease>& release = updater_->available();
    return release ? std::optional<QString>(release->current) : std::nullopt;
}

QString MacUpdateAdapter::note() const {
    return updater_->note();
}

bool MacUpdateAdapter::busy() const {
    return updater_->busy();
}

QCoro::Task<void> MacUpdateAdapter::check(Dededada& model, bool manual) {
    // The updater outlives the window; holding it keeps it there for this call too.
    const std::shared_ptr<MacUpdate> updater = updater_;
    co_await updater->check(model, manual);
}

QCoro::Task<void> MacUpdateAdapter::installAvailable(Dededada& model) {
    // The coroutine's own reference keeps the updater alive across the await, even if the adapter
    // goes first.
    const std::shared_ptr<MacUpdate> updater = updater_;
    // The release is copied, so a later change of the offer cannot alter the one being installed.
    if (const std::optional<MacRelease> release = updater->available()) {
        co_await updater->install(*release, model, false);
    }
}
