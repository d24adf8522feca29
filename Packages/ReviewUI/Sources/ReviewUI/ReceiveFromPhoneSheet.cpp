/*
 * Lays out the pairing sheet and shows the code, status and notice it is handed, with no sync work
 * of its own. The constructor starts with the status row and notice hidden, and the setters then
 * replace their texts and visibility. Show and hide events and done() are passed on through the
 * optional std::function members, so the owner can tie its work to the sheet being on screen. The
 * busy ring runs its own timer, only while it is visible.
 */
#include "ReviewUI/ReceiveFromPhoneSheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace ReviewUI {

namespace {

QColor secondaryText(const QWidget* widget)
{
    QColor c = widget->palette().color(QPalette::WindowText);
    c.setAlphaF(0.6);
    return c;
}

// The alpha is set, not multiplied, so calling this again on the same label does not fade it
// further.
void useSecondaryColour(QLabel* label)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, secondaryText(label));
    label->setPalette(p);
}

QFont sized(QFont font, int pixels, QFont::Weight weight)
{
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

} // namespace

// Splits after the third character and checks neither length nor digits: "12345" would give "123
// 45".
QString ReceiveFromPhoneSheet::codeText(const std::string& code)
{
    if (code.empty())
        return QString(6, QChar(0x00B7));
    const auto text = QString::fromStdString(code);
    return text.left(3) + QLatin1Char(' ') + text.mid(3);
}

ReceiveFromPhoneSheet::ReceiveFromPhoneSheet(QWidget* parent) : QDialog(parent)
{
    setObjectName("receiveFromPhoneSheet");
    setWindowTitle("Sync with iPhone");
    setWindowModality(Qt::WindowModal);
    setMinimumWidth(440);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 28, 28, 28);
    layout->setSpacing(20);

    auto* title = new QLabel("Sync with iPhone", this);
    title->setObjectName("title");
    title->setFont(sized(font(), 22, QFont::DemiBold));
    layout->addWidget(title, 0, Qt::AlignHCenter);

    auto* instruction = new QLabel(
        "On your iPhone, open Velloran, tap <b>Sync with Computer</b>, pick this computer and "
        "type this code.",
        this);
    instruction->setObjectName("instruction");
    instruction->setTextFormat(Qt::RichText);
    instruction->setWordWrap(true);
    instruction->setAlignment(Qt::AlignHCenter);
    instruction->setFixedWidth(380);
    instruction->setFont(sized(font(), 15, QFont::Normal));
    useSecondaryColour(instruction);
    // Measured after the text, font and fixed width are set, since the wrapped height depends on
    // all three.
    instruction->setMinimumHeight(instruction->heightForWidth(instruction->width()));
    layout->addWidget(instruction, 0, Qt::AlignHCenter);

    code_ = new QLabel(codeText({}), this);
    code_->setObjectName("code");
    QFont codeFont = sized(font(), 42, QFont::DemiBold);
    codeFont.setFamilies({"DejaVu Sans", codeFont.family()}); // digits of equal width
    code_->setFont(codeFont);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    code_->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(code_, 0, Qt::AlignHCenter);

    statusRow_ = new QWidget(this);
    statusRow_->setObjectName("statusRow");
    auto* row = new QHBoxLayout(statusRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    spinner_ = new BusyIndicator(statusRow_);
    spinner_->setObjectName("spinner");
    summary_ = new QLabel(statusRow_);
    summary_->setObjectName("summary");
    summary_->setFont(sized(font(), 15, QFont::Normal));
    summary_->setAlignment(Qt::AlignCenter);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);
    row->addWidget(summary_, 1);
    layout->addWidget(statusRow_, 0, Qt::AlignHCenter);
    statusRow_->hide();

    notice_ = new QLabel(this);
    notice_->setObjectName("notice");
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignHCenter);
    notice_->setFixedWidth(380);
    notice_->setFont(sized(font(), 12, QFont::Normal));
    useSecondaryColour(notice_);
    layout->addWidget(notice_, 0, Qt::AlignHCenter);
    notice_->hide();

    done_ = new QPushButton("Done", this);
    done_->setObjectName("done");
    // Return presses this button unless another auto-default button has the focus.
    done_->setDefault(true);
    connect(done_, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(done_, 0, Qt::AlignRight);
}

void ReceiveFromPhoneSheet::setCode(const std::string& code)
{
    code_->setText(codeText(code));
}

void ReceiveFromPhoneSheet::setStatus(const std::optional<std::string>& summary, bool busy)
{
    statusRow_->setVisible(summary.has_value());
    summary_->setText(summary ? QString::fromStdString(*summary) : QString());
    // The spinner needs a summary beside it; busy without one shows nothing.
    spinner_->setVisible(summary && busy);
    // A short line with its spinner sits centred; a finished line may wrap across the sheet.
    summary_->setWordWrap(!busy);
    // Without an alignment the row fills the sheet's width, which gives a wrapped line its room;
    // centred, it keeps to its preferred size.
    layout()->setAlignment(statusRow_, busy ? Qt::AlignHCenter : Qt::Alignment());
}

void ReceiveFromPhoneSheet::setNotice(const std::optional<std::string>& notice)
{
    notice_->setVisible(notice.has_value());
    notice_->setText(notice ? QString::fromStdString(*notice) : QString());
    // Measured anew for each text, because the width is fixed and only the height can follow the
    // number of lines.
    notice_->setMinimumHeight(notice_->heightForWidth(notice_->width()));
}

// QDialog sends accept(), reject() and the closing of a visible window through done(), so
// overriding it covers them all. The base call hides the sheet first, so for a visible sheet
// onHidden runs before onClosed.
void ReceiveFromPhoneSheet::done(int result)
{
    QDialog::done(result);
    if (onClosed)
        onClosed();
}

void ReceiveFromPhoneSheet::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (onShown)
        onShown();
}

void ReceiveFromPhoneSheet::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (onHidden)
        onHidden();
}

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(16, 16);
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor colour = palette().color(QPalette::WindowText);
    // Inset by 2 so that the 2 pixel pen, which reaches 1 pixel beyond the ring, stays inside the
    // 16 by 16 widget.
    const QRectF ring = QRectF(rect()).adjusted(2, 2, -2, -2);
    colour.setAlphaF(0.2);
    painter.setPen(QPen(colour, 2));
    painter.drawEllipse(ring);
    colour.setAlphaF(0.8);
    painter.setPen(QPen(colour, 2, Qt::SolidLine, Qt::RoundCap));
    // drawArc counts in sixteenths of a degree, anticlockwise from three o'clock. The negated
    // start makes the 100 degree arc turn clockwise as angle_ grows: 30 degrees starts at -480.
    painter.drawArc(ring, -angle_ * 16, 100 * 16);
}

void BusyIndicator::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != timer_)
        return;
    // Twelve steps of 30 degrees make a turn, about 960 ms at 80 ms a step; the remainder keeps
    // angle_ below 360.
    angle_ = (angle_ + 30) % 360;
    update();
}

void BusyIndicator::showEvent(QShowEvent*)
{
    // A timer_ of 0 means none is running. The test prevents a second timer, whose id would
    // replace the first and leave that one impossible to stop.
    if (!timer_)
        timer_ = startTimer(80);
}

void BusyIndicator::hideEvent(QHideEvent*)
{
    if (timer_)
        killTimer(timer_);
    // Cleared so that the next show starts a new timer.
    timer_ = 0;
}

} // namespace ReviewUI
