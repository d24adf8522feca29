/*
 * Runs the phone receiver while the sheet is shown and redraws the sheet whenever the receiver's
 * state, code or advertising problem changes.
 */
#include "App/ReceiveFromPhoneView.h"

namespace App {

ReceiveFromPhoneView::ReceiveFromPhoneView(Persistence::LibraryDatabase database,
                                           std::filesystem::path libraryRoot, QWidget* parent)
    : ReviewUI::ReceiveFromPhoneSheet(parent),
      receiver_(new PhoneReceiver(std::move(database), std::move(libraryRoot), this))
{
    // Hiding drops the listener, so showing the sheet again makes start() draw a new code instead
    // of returning early.
    onShown = [this] { receiver_->start(); };
    onHidden = [this] { receiver_->stop(); };
    connect(receiver_, &PhoneReceiver::stateChanged, this, &ReceiveFromPhoneView::refresh);
    connect(receiver_, &PhoneReceiver::codeChanged, this, &ReceiveFromPhoneView::refresh);
    connect(receiver_, &PhoneReceiver::advertisingProblemChanged, this,
            &ReceiveFromPhoneView::refresh);
    // The signals tell of changes only, so the first state is drawn here.
    refresh();
}

void ReceiveFromPhoneView::refresh()
{
    using Kind = PhoneReceiver::State::Kind;
    const auto kind = receiver_->state().kind;
    setCode(receiver_->code());
    setStatus(receiver_->summary(), kind == Kind::syncing || kind == Kind::normalizing);
    setNotice(receiver_->advertisingProblem());
}

} // namespace App
