/*
 * Implements Updates by sharing ownership of one MacUpdate and adds no state beyond it, so
 * whatever it reports or starts comes from that object.
 */
#pragma once

#include <memory>

#include "app/Updates.h"

class MacUpdate;

// The main window's view of the application's updater.
class MacUpdateAdapter : public Updates {
    Q_OBJECT

public:
    explicit MacUpdateAdapter(std::shared_ptr<MacUpdate> updater, QObject* parent = nullptr);

    std::optional<QString> availableVersion() const override;
    QString note() const override;
    bool busy() const override;

    QCoro::Task<void> check(Dededada& model, bool manual) override;
    QCoro::Task<void> installAvailable(Dededada& model) override;

private:
    std::shared_ptr<MacUpdate> updater_;
};
