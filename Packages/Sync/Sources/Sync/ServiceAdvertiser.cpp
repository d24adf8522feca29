/*
 * Publishes one service through Avahi, driven by callbacks on Avahi's own thread. Once the client
 * reports that it is running, the entry group is filled and committed; the group's callback then
 * either clears the problem text or picks another name and publishes again. The mutex guards only
 * the problem text, which other threads read. Name and group belong to the callbacks once the poll
 * thread runs.
 */
#include "Sync/ServiceAdvertiser.h"

#include "Sync/SyncConnection.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/thread-watch.h>

#include <mutex>

namespace Sync {

namespace {
constexpr const char* noDaemon =
    "This computer cannot announce itself on the network (the Avahi service is not running), "
    "so your iPhone may not find it.";
} // namespace

struct ServiceAdvertiser::State {
    std::string name;
    std::uint16_t port = 0;
    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    AvahiEntryGroup* group = nullptr;
    mutable std::mutex mutex;
    std::optional<std::string> problem;

    void setProblem(std::optional<std::string> text)
    {
        std::lock_guard lock(mutex);
        problem = std::move(text);
    }

    // Runs on Avahi's own thread (or in the constructor, before that thread starts).
    void publish(AvahiClient* c)
    {
        if (!group)
            group = avahi_entry_group_new(c, &State::groupChanged, this);
        if (!group) {
            setProblem(noDaemon);
            return;
        }
        // A group with entries already carries the service; adding it again would clash with
        // itself. Whoever wants to publish anew must reset the group first.
        if (!avahi_entry_group_is_empty(group))
            return;
        for (int attempt = 0; attempt < 10; ++attempt) {
            int r = avahi_entry_group_add_service(
                group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0), name.c_str(),
                std::string(SyncService::type).c_str(), nullptr, nullptr, port, nullptr);
            // The name is already taken at this daemon, so the next alternative is tried,
            // "Velloran #2" after "Velloran".
            if (r == AVAHI_ERR_COLLISION) {
                char* other = avahi_alternative_service_name(name.c_str());
                name = other;
                avahi_free(other);
                continue;
            }
            // Success is not reported here: a commit only starts the announcement, and
            // groupChanged hears how it ended.
            if (r < 0 || avahi_entry_group_commit(group) < 0)
                setProblem(noDaemon);
            return;
        }
    }

    static void groupChanged(AvahiEntryGroup* g, AvahiEntryGroupState state, void* data)
    {
        auto* self = static_cast<State*>(data);
        if (state == AVAHI_ENTRY_GROUP_ESTABLISHED) {
            self->setProblem(std::nullopt);
        } else if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            // Another device on the network holds the name. The group is reset before publishing
            // because publish leaves a filled group alone.
            char* other = avahi_alternative_service_name(self->name.c_str());
            self->name = other;
            avahi_free(other);
            avahi_entry_group_reset(g);
            self->publish(avahi_entry_group_get_client(g));
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            self->setProblem(noDaemon);
        }
    }

    static void clientChanged(AvahiClient* c, AvahiClientState state, void* data)
    {
        auto* self = static_cast<State*>(data);
        if (state == AVAHI_CLIENT_S_RUNNING) {
            self->publish(c);
        } else if (state == AVAHI_CLIENT_S_COLLISION || state == AVAHI_CLIENT_S_REGISTERING) {
            // The host name is changing, so the entries are withdrawn; the next running state
            // finds the group empty and publishes again.
            if (self->group)
                avahi_entry_group_reset(self->group);
        } else if (state == AVAHI_CLIENT_FAILURE) {
            self->setProblem(noDaemon);
        }
    }
};

ServiceAdvertiser::ServiceAdvertiser(const std::string& name, std::uint16_t port)
    : state_(std::make_unique<State>())
{
    state_->name = name.empty() ? "Velloran" : name;
    state_->port = port;
    state_->poll = avahi_threaded_poll_new();
    if (!state_->poll) {
        state_->problem = noDaemon;
        return;
    }
    int error = 0;
    // This can call clientChanged before it returns, while the client field is still null. Name
    // and port are therefore set beforehand, and the callbacks use the client handed to them.
    state_->client = avahi_client_new(avahi_threaded_poll_get(state_->poll), AvahiClientFlags(0),
                                      &State::clientChanged, state_.get(), &error);
    if (!state_->client) {
        state_->problem = noDaemon;
        return;
    }
    if (avahi_threaded_poll_start(state_->poll) < 0)
        state_->setProblem(noDaemon);
}

ServiceAdvertiser::~ServiceAdvertiser()
{
    // Stopping the thread first keeps callbacks from running during the teardown. The poll goes
    // last because the client was built on it.
    if (state_->poll)
        avahi_threaded_poll_stop(state_->poll);
    if (state_->client)
        avahi_client_free(state_->client); // frees the entry group too
    if (state_->poll)
        avahi_threaded_poll_free(state_->poll);
}

std::optional<std::string> ServiceAdvertiser::problem() const
{
    std::lock_guard lock(state_->mutex);
    return state_->problem;
}

} // namespace Sync
