#pragma once

#include <QLabel>

namespace ReviewUI {

/// A one-line label that, when its room is narrower than its text, shows as much as fits and
/// ends it with "…" instead of cutting the text off mid-letter. `fullText()` keeps the whole.
class ElidedLabel : public QLabel {
public:
    explicit ElidedLabel(const QString& text, QWidget* parent = nullptr);

    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void elide();

    QString full_;
};

} // namespace ReviewUI
