#include "ReviewUI/ShotValueField.h"

#include "ReviewUI/PanelStyle.h"
#include "ReviewUI/ScreenStyle.h"

namespace ReviewUI {

ShotValueField::ShotValueField(Commit onCommit, QWidget* parent)
    : QLineEdit(parent), onCommit_(std::move(onCommit))
{
    setPlaceholderText(QStringLiteral("—"));
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFixedWidth(72);
    basePalette_ = palette();
    // Return and focus leaving both end an edit. Only what the golfer typed is handed out, and
    // only when it differs from the stored value: a field that merely had the focus, or shows a
    // value stored since, asks for nothing.
    connect(this, &QLineEdit::editingFinished, this, &ShotValueField::commit);
    connect(this, &QLineEdit::textChanged, this, &ShotValueField::restyle);
    restyle();
}

void ShotValueField::setStored(const QString& text, bool isEmpty)
{
    const bool changed = !shown_ || text != stored_ || isEmpty != isEmpty_;
    stored_ = text;
    isEmpty_ = isEmpty;
    shown_ = true;
    if (!changed)
        return;
    setRefusal(std::nullopt);
    // A focused field keeps what the golfer is typing; one that only has the focus follows the
    // stored value, so leaving it never writes back a value that has since been replaced.
    if (!hasFocus() || !isModified())
        setText(text);
    restyle();
}

void ShotValueField::commit()
{
    // The owner's answer may take the row away, which moves the focus out of this field and
    // finishes the edit a second time; that second time is the same edit.
    // A refused value still standing is handed out again, though the stored value shown may
    // be the one the golfer typed (kept on screen until the library takes it).
    if (committing_ || (!refusal_ && (!isModified() || text() == stored_)))
        return;
    committing_ = true;
    auto refusal = onCommit_ ? onCommit_(text()) : std::nullopt;
    committing_ = false;
    // A taken value is no longer an edit of the golfer's; a refused one stays typed, to be
    // put right.
    if (!refusal)
        setModified(false);
    setRefusal(std::move(refusal));
}

void ShotValueField::setRefusal(std::optional<QString> refusal)
{
    if (refusal == refusal_)
        return;
    refusal_ = std::move(refusal);
    setToolTip(refusal_.value_or(QString()));
    restyle();
    emit refusalChanged();
}

void ShotValueField::restyle()
{
    // With no value and nothing typed, only the placeholder shows: in the tertiary level.
    QPalette colours = basePalette_;
    if (isEmpty_ && text().isEmpty())
        colours.setColor(QPalette::PlaceholderText,
                         PanelStyle::colour(this, PanelStyle::Level::tertiary));
    setPalette(colours);
    // A refused value is outlined in red until it is typed again or the stored value changes.
    setStyleSheet(refusal_ ? QStringLiteral("QLineEdit { border: 1px solid %1; border-radius: 3px; "
                                            "padding: 1px 3px; }")
                                 .arg(ScreenStyle::red.name())
                           : QString());
}

} // namespace ReviewUI
