#pragma once

#include "ShellTestSupport.h"

#include "App/LibraryViewModel.h"
#include "Persistence/Connection.h"
#include "ReviewUI/PlayerView.h"

#include <QAction>

namespace ShellTest {

/// The real main window while the library refuses writes the way a full disk does.
class RefusedWrites : public WindowFixture {
protected:
    ReviewUI::PlayerView* screen()
    {
        return qobject_cast<ReviewUI::PlayerView*>(library().detail());
    }

    /// A swing with a real proxy, in the library's lists.
    SwingModel::SwingRecord addSwing()
    {
        auto swing = addSessionWithSwing();
        fs::copy_file(swingMovie(), environment()->libraryRoot() / swing.proxyPath,
                      fs::copy_options::overwrite_existing);
        library().model().reload();
        return swing;
    }

    ReviewUI::PlayerView* review(const SwingModel::SwingRecord& swing)
    {
        library().model().setSelection(SwingModel::LibrarySelection::forSwing(swing.id));
        return screen();
    }

    /// Every `what` on `table` fails from now on with SQLite's answer to a full disk.
    void refuse(const std::string& table, const std::string& what = "UPDATE")
    {
        sql("CREATE TRIGGER refuse_" + table + " BEFORE " + what + " ON " + table +
            " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    }
    void allow(const std::string& table) { sql("DROP TRIGGER refuse_" + table); }
    /// Every write (insert or update) of `table`'s rows matching `when` (over NEW) fails as on
    /// a full disk, until `allowRows`.
    void refuseRows(const std::string& table, const std::string& when = "1")
    {
        for (const char* what : {"INSERT", "UPDATE"})
            sql(std::string("CREATE TRIGGER refuse_rows_") + what + "_" + table + " BEFORE " +
                what + " ON " + table + " WHEN " + when +
                " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END");
    }
    void allowRows(const std::string& table)
    {
        for (const char* what : {"INSERT", "UPDATE"})
            sql(std::string("DROP TRIGGER refuse_rows_") + what + "_" + table);
    }
    void sql(const std::string& statement)
    {
        environment()->database().writer().write(
            [&](Persistence::Connection& connection) { connection.execute(statement); });
    }

    /// Waits for the window's error alert, returns its text and closes it.
    std::string takeAlert()
    {
        if (!AppTestSupport::waitUntil(
                [&] { return visibleAlert(*window, "errorAlert") != nullptr; }))
            return "<no alert>";
        auto* alert = visibleAlert(*window, "errorAlert");
        const std::string text = alert->informativeText().toStdString();
        alert->findChild<QAbstractButton*>()->click();
        AppTestSupport::waitUntil([&] { return visibleAlert(*window, "errorAlert") == nullptr; });
        return text;
    }

    /// Takes every alert up now, oldest first, without waiting for one.
    std::vector<std::string> alertsNow()
    {
        std::vector<std::string> texts;
        // The queue shows its next alert from the event loop once the last one has gone.
        const auto next = [&] {
            return AppTestSupport::waitUntil(
                [&] { return visibleAlert(*window, "errorAlert") != nullptr; }, 300);
        };
        while (next())
            texts.push_back(takeAlert());
        return texts;
    }

    /// Answers the quit question with `button`; whether it was asked.
    bool quitAnswering(const QString& button)
    {
        window->findChild<QAction*>("quit")->trigger();
        if (!AppTestSupport::waitUntil(
                [&] { return visibleAlert(*window, "unsavedAlert") != nullptr; }))
            return false;
        auto* ask = visibleAlert(*window, "unsavedAlert");
        for (auto* choice : ask->findChildren<QAbstractButton*>())
            if (choice->text() == button)
                choice->click();
        return AppTestSupport::waitUntil(
            [&] { return visibleAlert(*window, "unsavedAlert") == nullptr; });
    }

    /// The review toolbar's mark of what the library refused; empty when there is none.
    std::string notSavedMark()
    {
        auto* mark = screen() ? screen()->findChild<QLabel*>("notSaved") : nullptr;
        return mark && mark->isVisibleTo(screen()) ? mark->text().toStdString() : std::string();
    }
    /// Whether the window's alert (taken) said the write was refused with `prefix`, followed by
    /// the library's reason in a sentence.
    bool refusedAs(const std::string& prefix)
    {
        said_ = takeAlert();
        return said_ == prefix + "The library refused the change.";
    }
    std::string said_;

    bool shownAsNotSaved() { return notSavedMark() == "Drawings not saved"; }

    std::vector<SwingModel::Annotation> stored(const SwingModel::SwingRecord& swing)
    {
        return environment()->swings().fetch(swing.id)->annotations.annotations;
    }
};

} // namespace ShellTest
