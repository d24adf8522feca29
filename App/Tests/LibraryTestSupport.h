#pragma once

#include "AppTestSupport.h"

#include "App/AppEnvironment.h"
#include "App/AppSettings.h"
#include "App/LibraryViewModel.h"
#include "Persistence/InMemorySecretBackend.h"
#include "Persistence/LibraryIdentity.h"
#include "Persistence/Timestamp.h"
#include "SwingModel/Uuid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

namespace LibraryTest {

namespace fs = std::filesystem;

/// A real library in a temporary data home, settings over a temporary defaults file and an
/// in-memory keyring, and the view model under test.
class LibraryFixture : public ::testing::Test {
protected:
    AppTestSupport::TemporaryHome home;
    std::shared_ptr<App::AppEnvironment> environment =
        std::make_shared<App::AppEnvironment>(home.libraryRoot());
    std::unique_ptr<App::AppSettings> settings = std::make_unique<App::AppSettings>(
        std::make_shared<Persistence::UserDefaults>(home.configHome() / "defaults.json"),
        Persistence::KeychainStore(Persistence::LibraryIdentity::bundleIdentifier,
                                   std::make_shared<Persistence::InMemorySecretBackend>()));
    std::unique_ptr<App::LibraryViewModel> model =
        std::make_unique<App::LibraryViewModel>(environment, settings.get());

    fs::path media() const { return environment->mediaFolder(); }

    SwingModel::SessionRecord
    addSession(const std::string& title,
               std::optional<SwingModel::SimProfile> profile = std::nullopt) const
    {
        const std::string now = Persistence::Timestamp::now();
        SwingModel::SessionRecord session(SwingModel::Uuid::random(), title, "", now, "/v.mov",
                                          std::nullopt, std::nullopt, std::nullopt,
                                          std::move(profile), std::nullopt, now, now, std::nullopt);
        environment->sessions().save(session);
        return *environment->sessions().fetch(session.id);
    }

    /// A stored swing, with "Media/<id>/proxy.mov" of `mediaBytes` bytes unless that is 0.
    SwingModel::SwingRecord addSwing(const std::string& sessionID, std::int64_t ordinal,
                                     std::int64_t start, std::size_t mediaBytes = 100,
                                     std::string id = SwingModel::Uuid::random()) const
    {
        const std::string now = Persistence::Timestamp::now();
        SwingModel::SwingRecord swing(
            id, sessionID, ordinal, SwingModel::ViewAngle::unknown, start, start + 59,
            *SwingModel::FrameDuration::make(1, 60), *SwingModel::DisplaySize::make(1920, 1080),
            {1, 0, 0, 1, 0, 0}, SwingModel::ColorInfo::sdrBT709(), true,
            "Media/" + id + "/proxy.mov", std::nullopt, SwingModel::AnnotationDocument{1, {}},
            std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, now,
            now, std::nullopt);
        environment->swings().save(swing);
        if (mediaBytes > 0) {
            fs::create_directories(media() / id);
            std::ofstream(media() / id / "proxy.mov", std::ios::binary)
                << std::string(mediaBytes, 'p');
        }
        return *environment->swings().fetch(id);
    }

    /// Runs SQL on the library file from outside, as another program would.
    void sql(const std::string& statements) const
    {
        MediaFixtures::run("sqlite3 " +
                           MediaFixtures::quoted(home.libraryRoot() / "library.sqlite") + " " +
                           MediaFixtures::quoted(statements));
    }

    /// Makes the database refuse `operation` ("INSERT", "UPDATE") on `table` for rows matching
    /// `condition` (over NEW), with the message "refused by the test". Returns the refusal's
    /// name, for `allow`.
    std::string refuse(const std::string& table, const std::string& operation,
                       const std::string& condition = "1") const
    {
        static int count = 0;
        const std::string name = "refusal_" + std::to_string(++count);
        sql("CREATE TRIGGER " + name + " BEFORE " + operation + " ON \"" + table + "\" WHEN " +
            condition + " BEGIN SELECT RAISE(ABORT, 'refused by the test'); END;");
        return name;
    }
    void allow(const std::string& refusal) const { sql("DROP TRIGGER " + refusal); }
};

} // namespace LibraryTest
