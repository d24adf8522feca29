#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace ReviewUI {

/// One section of the panel column: a heading over a body of rows, the grouped-form look.
/// Sections derive from it and fill `body()`.
class PanelSection : public QWidget {
    Q_OBJECT

public:
    explicit PanelSection(const QString& title, QWidget* parent = nullptr);

    void setTitle(const QString& title);
    QString title() const;

protected:
    QVBoxLayout* body() const { return body_; }
    /// A caption in the secondary style (lowered alpha), wrapping.
    static QLabel* secondaryLabel(const QString& text, QWidget* parent);

private:
    QLabel* heading_ = nullptr;
    QVBoxLayout* body_ = nullptr;
};

} // namespace ReviewUI
