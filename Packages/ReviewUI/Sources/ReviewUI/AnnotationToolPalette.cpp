#include "ReviewUI/AnnotationToolPalette.h"

#include "ReviewUI/RoundedCorners.h"
#include "ReviewUI/ShortcutCatalogue.h"
#include "ReviewUI/Symbols.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace ReviewUI {

namespace {

constexpr int buttonSide = 26;
constexpr int symbolSide = 18;

/// One tool's button: its symbol on a clear face, or on a tinted rounded face when current.
class ToolButton : public QAbstractButton {
public:
    ToolButton(AnnotationTool tool, QWidget* parent) : QAbstractButton(parent), tool_(tool)
    {
        setCheckable(true);
        setFocusPolicy(Qt::NoFocus);
        setFixedSize(buttonSide, buttonSide);
        setCursor(Qt::ArrowCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        if (isChecked()) {
            QColor face = palette().color(QPalette::Highlight);
            face.setAlphaF(0.25f);
            QPainterPath shape;
            shape.addRoundedRect(QRectF(rect()), 5, 5);
            painter.fillPath(shape, face);
        }
        const QColor ink = palette().color(QPalette::WindowText);
        const QPixmap symbol =
            Symbols::pixmap(systemImage(tool_), symbolSide, ink, devicePixelRatioF());
        const int inset = (buttonSide - symbolSide) / 2;
        painter.drawPixmap(inset, inset, symbol);
    }

private:
    AnnotationTool tool_;
};

std::size_t indexOf(AnnotationTool tool)
{
    return static_cast<std::size_t>(tool);
}

} // namespace

AnnotationToolPalette::AnnotationToolPalette(std::function<void(AnnotationTool)> onChoose,
                                             QWidget* parent)
    : QWidget(parent), onChoose_(std::move(onChoose))
{
    setObjectName(QStringLiteral("toolPalette"));
    setAttribute(Qt::WA_TranslucentBackground);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(6, 6, 6, 6);
    stack->setSpacing(4);
    keys_ = new ShortcutBinder(this);
    const auto& entries = ShortcutCatalogue::toolEntries();
    for (std::size_t i = 0; i < allAnnotationTools.size(); ++i) {
        const AnnotationTool tool = allAnnotationTools[i];
        auto* button = new ToolButton(tool, this);
        const QString name = QString::fromUtf8(title(tool).data(), qsizetype(title(tool).size()));
        button->setObjectName(QStringLiteral("tool.") +
                              QString::fromUtf8(SwingModel::rawValue(tool).data()));
        button->setToolTip(name + QStringLiteral(" (") + QChar(key(tool)).toUpper() +
                           QStringLiteral(")"));
        button->setAccessibleName(name);
        connect(button, &QAbstractButton::clicked, this, [this, tool] {
            // The owner decides; until it answers, the highlight stays where the tool is.
            setTool(tool_);
            if (onChoose_)
                onChoose_(tool);
        });
        keys_->bind(entries[i], [this, tool] {
            if (onChoose_)
                onChoose_(tool);
        });
        stack->addWidget(button, 0, Qt::AlignHCenter);
        buttons_[i] = button;
    }
    setTool(AnnotationTool::select);
}

void AnnotationToolPalette::setTool(AnnotationTool tool)
{
    tool_ = tool;
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const bool current = i == indexOf(tool);
        buttons_[i]->setChecked(current);
        // The current tool reads as selected to assistive technology.
        buttons_[i]->setAccessibleDescription(current ? QStringLiteral("selected") : QString());
    }
}

QAbstractButton* AnnotationToolPalette::button(AnnotationTool tool) const
{
    return buttons_[indexOf(tool)];
}

void AnnotationToolPalette::paintEvent(QPaintEvent*)
{
    // The translucent face over the video is made once per size and colour and copied as it is:
    // painted as a rounded shape, a column this tall is a fill Qt splits over its shared threads,
    // and the window's thread would wait for them at every frame the video shows.
    QColor material = palette().color(QPalette::Window);
    material.setAlphaF(0.82f);
    const qreal scale = devicePixelRatioF();
    if (face_.size() != size() * scale || faceColour_ != material) {
        face_ = roundedFace(size(), scale, material, 8);
        faceColour_ = material;
    }
    QPainter painter(this);
    painter.drawImage(QPoint(0, 0), face_);
}

} // namespace ReviewUI
