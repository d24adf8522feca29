#pragma once

#include "Persistence/Connection.h"
#include "Persistence/DatabasePool.h"

#include <functional>
#include <thread>
#include <utility>

#include <sqlite3.h>

/// Calls `then` right after each write of the thread that made it is committed by the library's
/// writer, while it lives: whatever another connection reads then holds that write and nothing
/// written after it. Over a library that keeps a write-ahead log.
class AfterCommit {
public:
    AfterCommit(Persistence::DatabasePool& pool, std::function<void()> then)
        : pool_(pool), then_(std::move(then)), thread_(std::this_thread::get_id())
    {
        pool_.writeWithoutTransaction([&](Persistence::Connection& c) {
            handle_ = c.handle();
            sqlite3_wal_hook(handle_, &AfterCommit::committed, this);
        });
    }
    ~AfterCommit()
    {
        // The hook stood in for SQLite's own checkpoints: back to them, at SQLite's default.
        pool_.writeWithoutTransaction(
            [&](Persistence::Connection&) { sqlite3_wal_autocheckpoint(handle_, 1000); });
    }
    AfterCommit(const AfterCommit&) = delete;
    AfterCommit& operator=(const AfterCommit&) = delete;

private:
    static int committed(void* self, sqlite3*, const char*, int)
    {
        auto& after = *static_cast<AfterCommit*>(self);
        if (std::this_thread::get_id() == after.thread_)
            after.then_();
        return SQLITE_OK;
    }

    Persistence::DatabasePool& pool_;
    std::function<void()> then_;
    std::thread::id thread_;
    sqlite3* handle_ = nullptr;
};
