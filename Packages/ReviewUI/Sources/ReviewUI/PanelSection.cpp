/*
 * Stacks a heading label over an inner widget whose layout takes the rows a derived section adds
 * through `body()`. Heading and inner widget are children of the section, so Qt deletes them with
 * it.
 */
#include "ReviewUI/PanelSection.h"
#include "ReviewUI/ScreenStyle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ReviewUI {

PanelSection::PanelSection(const QString& title, QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(6);
    heading_ = new QLabel(title, this);
    heading_->setObjectName(QStringLiteral("sectionHeading"));
    heading_->setFont(ScreenStyle::styled(ScreenStyle::TextStyle::headline));
    outer->addWidget(heading_);
    auto* box = new QWidget(this);
    box->setObjectName(QStringLiteral("sectionBody"));
    body_ = new QVBoxLayout(box);
    body_->setContentsMargins(0, 0, 0, 0);
    body_->setSpacing(6);
    outer->addWidget(box);
}

void PanelSection::setTitle(const QString& title)
{
    if (heading_->text() != title)
        heading_->setText(title);
}

QString PanelSection::title() const
{
    return heading_->text();
}

QLabel* PanelSection::secondaryLabel(const QString& text, QWidget* parent)
{
    auto* label = ScreenStyle::label(text, ScreenStyle::TextStyle::body, "", true);
    label->setParent(parent);
    // The caption's colour is worked out from `parent` once, here, so a later change to the
    // parent's colours does not reach the label through this code.
    ScreenStyle::colour(label, ScreenStyle::faded(parent, ScreenStyle::secondary));
    return label;
}

} // namespace ReviewUI
