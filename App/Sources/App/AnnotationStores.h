#pragma once

#include "App/AnnotationStore.h"

#include <QObject>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace App {

class AppEnvironment;

/// The library window's annotation stores, one per swing, made the first time a swing is shown
/// or exported and kept from then on, so a swing's unsaved list survives leaving it.
/// `flushPending()` saves every edit that has not reached the library yet; it runs by itself
/// when the application is about to quit, and the shell calls it before it replaces the
/// library. The stores' failures come out as one `errorMessage`.
class AnnotationStores : public QObject {
    Q_OBJECT
public:
    AnnotationStores(const AppEnvironment& environment,
                     std::shared_ptr<Scheduler> scheduler = Scheduler::system(),
                     QObject* parent = nullptr);
    ~AnnotationStores() override;

    /// The swing's store, made from the record the first time, showing the drawings as stored
    /// now (`AnnotationStore::refresh`).
    AnnotationStore& storeFor(const SwingModel::SwingRecord& swing);
    /// The swing's store when one was made.
    AnnotationStore* find(const std::string& swingID) const;
    /// Every store made so far.
    std::vector<AnnotationStore*> all() const;
    void flushPending();
    /// Some store holds an edit that has not reached the library.
    bool hasUnsavedEdits() const;
    /// The last failure any store reported, until it is cleared.
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    /// Clears it, and every store's, once the golfer has been told.
    void clearErrorMessage();
    /// Every store, made or to be made, calls `bring` before an undo or redo changes its
    /// swing's drawings (see `AnnotationStore::setOnBringOnScreen`).
    void setOnBringOnScreen(std::function<void(const std::string& swingID)> bring);
    /// Every store, made or to be made, shares what the window alerted of refusals.
    void setRefusalAlerts(std::shared_ptr<RefusalAlerts> alerts);

signals:
    void errorMessageChanged();

private:
    const AppEnvironment& environment_;
    std::shared_ptr<Scheduler> scheduler_;
    std::function<void(const std::string&)> bringOnScreen_;
    std::shared_ptr<RefusalAlerts> alerts_;
    std::map<std::string, std::unique_ptr<AnnotationStore>> stores_;
    std::optional<std::string> errorMessage_;
};

} // namespace App
