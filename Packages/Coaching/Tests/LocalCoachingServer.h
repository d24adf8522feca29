#pragma once

// A local HTTPS server standing in for the coaching service (coaching_test_server.py), with a
// test certificate authority made by the openssl command line. Replies are canned per name: a
// request to endpoint(name) is answered from what reply(name, …) wrote, and is recorded for
// request(name).

#include "../../Persistence/Tests/PersistenceTestSupport.h"
#include "VelloranBuildPaths.h"

#include <nlohmann/json.hpp>

#include <csignal>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <stdexcept>
#include <string>

extern char** environ;

namespace CoachingTest {

class LocalCoachingServer {
public:
    LocalCoachingServer()
    {
        std::filesystem::create_directories(folder_ / "replies");
        int output[2];
        if (pipe(output) != 0)
            throw std::runtime_error("pipe failed");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, output[0]);
        const std::string script = COACHING_TEST_SERVER;
        const std::string folder = folder_.path().string();
        char* arguments[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                             const_cast<char*>(folder.c_str()), nullptr};
        const int spawned = posix_spawnp(&pid_, "python3", &actions, nullptr, arguments, environ);
        posix_spawn_file_actions_destroy(&actions);
        close(output[1]);
        if (spawned != 0) {
            close(output[0]);
            throw std::runtime_error("python3 could not be started");
        }
        std::string line;
        char c = 0;
        while (read(output[0], &c, 1) == 1 && c != '\n')
            line += c;
        close(output[0]);
        if (line.empty()) {
            stop();
            throw std::runtime_error("the local coaching server did not start");
        }
        port_ = line;
    }
    ~LocalCoachingServer() { stop(); }
    LocalCoachingServer(const LocalCoachingServer&) = delete;
    LocalCoachingServer& operator=(const LocalCoachingServer&) = delete;

    std::string endpoint(const std::string& name) const
    {
        return "https://127.0.0.1:" + port_ + "/" + name + "/v1/messages";
    }
    std::filesystem::path certificateAuthorities() const { return folder_ / "ca.pem"; }

    /// What the server answers at endpoint(name): {"status", "body", "contentType", "mode",
    /// "location"} as the script describes.
    void reply(const std::string& name, const nlohmann::json& reply) const
    {
        PersistenceTest::writeFile(folder_.path() / "replies" / (name + ".json"), reply.dump());
    }
    void reply(const std::string& name, int status, const std::string& body,
               const std::string& contentType = "application/json") const
    {
        reply(name, {{"status", status}, {"body", body}, {"contentType", contentType}});
    }

    /// The request as received: request line, header lines, an empty line, the body.
    std::optional<std::string> request(const std::string& name) const
    {
        const auto file = folder_.path() / "requests" / (name + ".txt");
        if (!std::filesystem::exists(file))
            return std::nullopt;
        return PersistenceTest::readFile(file);
    }

private:
    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = 0;
        }
    }

    PersistenceTest::TemporaryFolder folder_;
    pid_t pid_ = 0;
    std::string port_;
};

} // namespace CoachingTest
