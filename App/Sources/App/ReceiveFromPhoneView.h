#pragma once

#include "App/ReceiveFromPhone.h"
#include "ReviewUI/ReceiveFromPhoneSheet.h"

namespace App {

/// The "Sync with iPhone" sheet over the open library: a new receiver (and so a new code) each
/// time it is made, listening while the sheet is shown. `onClosed` runs for every way the sheet
/// closes (the main window clears `presenting` and reloads the library there).
class ReceiveFromPhoneView : public ReviewUI::ReceiveFromPhoneSheet {
    Q_OBJECT
public:
    ReceiveFromPhoneView(Persistence::LibraryDatabase database, std::filesystem::path libraryRoot,
                         QWidget* parent = nullptr);

    PhoneReceiver& receiver() { return *receiver_; }

private:
    void refresh();
    PhoneReceiver* receiver_;
};

} // namespace App
