/*
 * Keeps one annotation store per swing in a map keyed by the swing's id, and passes callbacks,
 * saves and error clearing on to each of them. Only storeFor() adds entries and nothing here
 * removes one, so the references and pointers handed out hold until this object is destroyed.
 * Failures travel the other way, from a store's signal into the shared errorMessage_.
 */
#include "App/AnnotationStores.h"

#include "App/Observable.h"

#include <QCoreApplication>

#include <algorithm>

namespace App {

AnnotationStores::AnnotationStores(const AppEnvironment& environment,
                                   std::shared_ptr<Scheduler> scheduler, QObject* parent)
    : QObject(parent), environment_(environment), scheduler_(std::move(scheduler))
{
    // Without an application object at this point no quit hook is made, and saving is left to
    // explicit flushPending() calls.
    if (auto* application = QCoreApplication::instance())
        connect(application, &QCoreApplication::aboutToQuit, this, &AnnotationStores::flushPending);
}

// Each store saves what waits as it goes, telling nobody: nothing listens any more.
AnnotationStores::~AnnotationStores() = default;

AnnotationStore& AnnotationStores::storeFor(const SwingModel::SwingRecord& swing)
{
    // A new id gets a null pointer here, which marks the first visit.
    auto& store = stores_[swing.id];
    if (!store) {
        store = std::make_unique<AnnotationStore>(swing, environment_, scheduler_);
        store->setOnBringOnScreen(bringOnScreen_);
        store->setRefusalAlerts(alerts_);
        connect(store.get(), &AnnotationStore::errorMessageChanged, this,
                [this, made = store.get()] {
                    // A store clearing its own error also signals; skipping that keeps a failure
                    // another store reported.
                    if (made->errorMessage())
                        assignObserved(this, errorMessage_, made->errorMessage(),
                                       &AnnotationStores::errorMessageChanged);
                });
    } else {
        // Coming back to a swing whose edit was refused tries it again.
        store->flushPending();
    }
    // The record may be older than the row, and a kept store older still.
    store->refresh();
    return *store;
}

AnnotationStore* AnnotationStores::find(const std::string& swingID) const
{
    auto found = stores_.find(swingID);
    return found == stores_.end() ? nullptr : found->second.get();
}

std::vector<AnnotationStore*> AnnotationStores::all() const
{
    std::vector<AnnotationStore*> stores;
    for (const auto& [id, store] : stores_)
        stores.push_back(store.get());
    return stores;
}

void AnnotationStores::setOnBringOnScreen(std::function<void(const std::string&)> bring)
{
    // Kept as well as handed out, because storeFor() gives it to stores made later.
    bringOnScreen_ = std::move(bring);
    for (auto& [id, store] : stores_)
        store->setOnBringOnScreen(bringOnScreen_);
}

void AnnotationStores::setRefusalAlerts(std::shared_ptr<RefusalAlerts> alerts)
{
    alerts_ = std::move(alerts);
    for (auto& [id, store] : stores_)
        store->setRefusalAlerts(alerts_);
}

void AnnotationStores::flushPending()
{
    for (auto& [id, store] : stores_)
        store->flushPending();
}

bool AnnotationStores::hasUnsavedEdits() const
{
    // False when no store has been made yet.
    return std::any_of(stores_.begin(), stores_.end(),
                       [](const auto& entry) { return entry.second->hasUnsavedEdits(); });
}

void AnnotationStores::clearErrorMessage()
{
    for (auto& [id, store] : stores_)
        store->clearErrorMessage();
    // Needed after the loop, since the handler in storeFor() ignores cleared errors.
    assignObserved(this, errorMessage_, std::optional<std::string>(),
                   &AnnotationStores::errorMessageChanged);
}

} // namespace App
