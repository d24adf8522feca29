// Opening any file as the library: it opens and migrates and its records read back, or it fails
// with a database error; nothing crashes, whatever the header, schema or rows hold.

#include "Persistence/DatabaseError.h"
#include "Persistence/LibraryDatabase.h"
#include "Persistence/MarkerRepository.h"
#include "Persistence/SessionRepository.h"
#include "Persistence/SwingRepository.h"

#include "FuzzFiles.h"

#include <cstdint>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (const char* leftover : {"library.sqlite-wal", "library.sqlite-shm"})
        std::filesystem::remove(Fuzz::folder() / leftover);
    const auto file = Fuzz::write("library.sqlite", data, size);
    try {
        auto database = Persistence::LibraryDatabase::open(file);
        database.migrate();
        for (const auto& session : Persistence::SessionRepository(database).fetchAll())
            for (const auto& swing : Persistence::SwingRepository(database).fetchAll(session.id)) {
                (void)swing.frameCount();
                Persistence::MarkerRepository(database).fetchAll(swing.id);
            }
    } catch (const Persistence::DatabaseError&) {
    } catch (const Persistence::LibraryDatabase::TooNewError&) {
    }
    return 0;
}
