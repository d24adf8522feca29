#pragma once

#include <QLineEdit>

#include <functional>
#include <optional>

namespace ReviewUI {

/// The small field in a shot reading's row in which the user types the right value. It shows
/// the stored value until the user edits it; a newly stored value does not replace what is
/// being typed. A typed text that differs from the stored value is handed out on Return and
/// when focus leaves; when the owner refuses it, the field is marked and keeps the text as
/// typed until the stored value next changes.
class ShotValueField : public QLineEdit {
    Q_OBJECT

public:
    /// Hands out a changed text; answers why it was refused, or nothing when it was taken.
    using Commit = std::function<std::optional<QString>(const QString&)>;

    explicit ShotValueField(Commit onCommit, QWidget* parent = nullptr);

    /// The value as stored (empty when the reading has none) and whether there is none.
    void setStored(const QString& text, bool isEmpty);

    /// Why the last typed text was refused, while it stands.
    const std::optional<QString>& refusal() const { return refusal_; }

signals:
    void refusalChanged();

private:
    void commit();
    void setRefusal(std::optional<QString> refusal);
    void restyle();

    Commit onCommit_;
    QPalette basePalette_;
    QString stored_;
    bool isEmpty_ = true;
    bool shown_ = false;
    bool committing_ = false;
    std::optional<QString> refusal_;
};

} // namespace ReviewUI
