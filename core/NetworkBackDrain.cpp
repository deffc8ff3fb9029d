#include "core/NetworkBackDrain.h"

#include "core/Dededada.h"
#include "platform/ConnectivityWatch.h"
#include "platform/null/NullConnectivityWatch.h"
#include "platform/null/NullObjects.h"

NetworkBackDrain::NetworkBackDrain(Dededada& model, std::shared_ptr<ConnectivityWatch> watch,
                                   QObject* parent)
    : QObject(parent), model_(model), watch_(orNull<NullConnectivityWatch>(std::move(watch))) {
    connect(watch_.get(), &ConnectivityWatch::online, this, &NetworkBackDrain::online);
}

void NetworkBackDrain::online() {
    if (model_.waitingForNetwork()) {
        [[maybe_unused]] auto draining = model_.drain();
    }
}
