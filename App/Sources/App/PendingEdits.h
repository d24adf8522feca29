#pragma once

#include "App/FailureText.h"

#include "Persistence/DatabaseError.h"
#include "Persistence/GuardedWrite.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace App {

/// How the write of an edit went when the library took it: `gone` is dropped without a word,
/// `changed` is dropped and the golfer told that the other writer's change stays.
using EditWrite = Persistence::GuardedWrite;

/// What the golfer has been alerted to of the library refusing edits, shared by everything in
/// one window that keeps edits not stored yet: one full disk is one alert. While an edit
/// refused for the reason alerted last is marked as not saved, another refused for the same
/// reason joins the mark without an alert; a new reason alerts again, and so does the same
/// one once something was stored or nothing refused is marked any more.
class RefusalAlerts {
public:
    /// `marked` says whether some refused edit still waits (its mark shows); without it, one
    /// is taken to wait.
    void setMarked(std::function<bool()> marked) { marked_ = std::move(marked); }
    /// Whether an edit being refused for `reason` (the library's sentence) must be alerted;
    /// asked before the edit itself is marked, and remembered as the reason alerted when so.
    bool alerts(const std::string& reason)
    {
        if (alerted_ == reason && (!marked_ || marked_()))
            return false;
        alerted_ = reason;
        return true;
    }
    /// An edit was stored: the disk took something, so the next refusal is news.
    void stored()
    {
        alerted_.reset();
        if (onStored_)
            onStored_();
    }
    /// Called each time an edit was stored after a refusal (`stored`).
    void setOnStored(std::function<void()> onStored) { onStored_ = std::move(onStored); }

private:
    std::optional<std::string> alerted_;
    std::function<bool()> marked_;
    std::function<void()> onStored_;
};

/// One edit the library has not stored yet, of any kind: a drawing, a marker, a shaft, a
/// swing's tags, a shot value.
template <class Change, class Row> struct PendingEdit {
    std::string swingID;
    /// The drawing's or marker's identifier, the shaft's frame.
    std::string rowID;
    Change change;
    /// The row as the library held it when the edit was first refused (inner nothing: there
    /// was none), which marks when it was made; a retry writes only over that row. Nothing
    /// before the first refusal, or when the row could not be read then: the next try writes
    /// as a first try does.
    std::optional<std::optional<Row>> madeOver;
    /// Why the library refused it last; empty while it was never tried.
    std::string refusal;
};

/// The edits of one kind the library has not stored yet, for every swing. Each is tried on its
/// own: the disk refusing one keeps it for the next try without holding back the others; one
/// the rules refuse is said and dropped; one whose swing or row is gone, or whose row another
/// writer changed since, is dropped without being written.
template <class Change, class Row> class PendingEdits {
public:
    using Edit = PendingEdit<Change, Row>;

    struct Writer {
        /// Writes one edit; throws when it is refused. `edit.madeOver` says whether it is a
        /// retry and over what.
        std::function<EditWrite(const Edit&)> store;
        /// The row as stored now, for an edit refused the first time.
        std::function<std::optional<Row>(const Edit&)> row;
        /// What the golfer is told when it fails, before the reason: "Could not … : ".
        std::function<std::string(const Edit&)> failure;
        /// What the window has alerted of refusals; nothing alerts every new refusal.
        RefusalAlerts* alerts = nullptr;
    };

    bool empty() const { return edits_.empty(); }
    const std::vector<Edit>& all() const { return edits_; }

    /// The swing's edit of that row, when one waits.
    Edit* find(const std::string& swingID, const std::string& rowID)
    {
        auto found = std::find_if(edits_.begin(), edits_.end(), [&](const Edit& edit) {
            return edit.swingID == swingID && edit.rowID == rowID;
        });
        return found == edits_.end() ? nullptr : &*found;
    }
    Edit& add(Edit edit) { return edits_.emplace_back(std::move(edit)); }
    void erase(const std::string& swingID, const std::string& rowID)
    {
        std::erase_if(edits_, [&](const Edit& edit) {
            return edit.swingID == swingID && edit.rowID == rowID;
        });
    }

    /// Some edit of the swing was refused and waits to be tried again.
    bool isNotSaved(const std::string& swingID) const { return !whyNotSaved(swingID).empty(); }
    /// Why the library refused the swing's latest refused edit; empty when none waits.
    std::string whyNotSaved(const std::string& swingID) const
    {
        auto found = std::find_if(edits_.rbegin(), edits_.rend(), [&](const Edit& edit) {
            return edit.swingID == swingID && !edit.refusal.empty();
        });
        return found == edits_.rend() ? std::string() : found->refusal;
    }
    /// Each refused edit's swing and why, in order: what the window's mark shows.
    std::vector<std::pair<std::string, std::string>> refusals() const
    {
        std::vector<std::pair<std::string, std::string>> out;
        for (const Edit& edit : edits_)
            if (!edit.refusal.empty())
                out.emplace_back(edit.swingID, edit.refusal);
        return out;
    }
    /// Some edit of any swing was refused and waits.
    bool anyNotSaved() const
    {
        return std::any_of(edits_.begin(), edits_.end(),
                           [](const Edit& edit) { return !edit.refusal.empty(); });
    }

    /// Tries every edit (of `swingID` only, when given) on its own, oldest first. Returns what
    /// the golfer must be told of the last one that failed; nothing when none did.
    std::optional<std::string> settle(const Writer& writer,
                                      const std::optional<std::string>& swingID = std::nullopt)
    {
        std::optional<std::string> told;
        for (std::size_t at = 0; at < edits_.size();) {
            Edit& edit = edits_[at];
            if (swingID && edit.swingID != *swingID) {
                ++at;
                continue;
            }
            EditWrite written;
            try {
                written = writer.store(edit);
            } catch (const Persistence::DatabaseError& error) {
                if (auto said = refused(
                        edit, writer.failure(edit), failureText(error),
                        [&] { return writer.row(edit); }, writer.alerts))
                    told = std::move(said);
                ++at;
                continue;
            } catch (const std::exception& error) {
                told = writer.failure(edit) + error.what();
                edits_.erase(edits_.begin() + static_cast<std::ptrdiff_t>(at));
                continue;
            }
            if (written == EditWrite::changed)
                told = changedSince(writer.failure(edit));
            if (written == EditWrite::stored && writer.alerts)
                writer.alerts->stored();
            edits_.erase(edits_.begin() + static_cast<std::ptrdiff_t>(at));
        }
        return told;
    }

    /// Keeps `edit` for the next try, refused for `reason` (told after `failure`); the first
    /// refusal also keeps the row as `read` finds it stored now. Returns what the golfer must
    /// be told, or nothing when the golfer has heard it and the mark still shows it: the
    /// edit's last try was refused for the same reason (a retry each time a swing is shown
    /// must not alert each time), or `alerts` says the reason was alerted and nothing was
    /// stored since (one full disk is one alert).
    static std::optional<std::string> refused(Edit& edit, const std::string& failure,
                                              const std::string& reason,
                                              const std::function<std::optional<Row>()>& read,
                                              RefusalAlerts* alerts = nullptr)
    {
        if (edit.refusal.empty()) {
            try {
                edit.madeOver = read();
            } catch (const std::exception&) {
                edit.madeOver.reset();
            }
        }
        std::string why = failure + reason;
        if (edit.refusal == why)
            return std::nullopt;
        const bool quiet = alerts && !alerts->alerts(reason);
        edit.refusal = std::move(why);
        if (quiet)
            return std::nullopt;
        return edit.refusal;
    }
    /// The tell of a retry that found its row changed by another writer.
    static std::string changedSince(const std::string& failure)
    {
        return failure + "it was changed elsewhere since it was refused, and that change stays.";
    }

    std::vector<Edit>& all() { return edits_; }

private:
    std::vector<Edit> edits_;
};

} // namespace App
