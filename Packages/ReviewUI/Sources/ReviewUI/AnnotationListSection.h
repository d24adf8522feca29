#pragma once

#include "ReviewUI/PanelSection.h"

#include "SwingModel/Annotation.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAbstractButton;
class QLabel;

namespace ReviewUI {

/// The inspector's list of the swing's annotations: one row each, in drawing order, with an eye
/// that tells whether it shows on the frame on screen and what it is and where it shows.
/// Pressing a row selects its annotation. Rows are kept and updated in place.
class AnnotationListSection : public PanelSection {
    Q_OBJECT

public:
    explicit AnnotationListSection(std::function<void(const std::string& id)> onSelect,
                                   QWidget* parent = nullptr);

    /// "Circle, frames 10 to 20", "Text \"Hips\", frame 5", "Pinned still of frame 42, every
    /// frame".
    static QString describe(const SwingModel::Annotation& annotation);

    void show(const std::vector<SwingModel::Annotation>& annotations,
              const std::optional<std::string>& selectedID, std::int64_t frame);
    int rowCount() const { return static_cast<int>(rows_.size()); }
    QAbstractButton* row(int index) const;
    /// Whether the row's eye is open (its annotation shows on the frame).
    bool rowShowsEye(int index) const;

private:
    struct Row;
    std::function<void(const std::string&)> onSelect_;
    QLabel* empty_ = nullptr;
    std::vector<Row*> rows_;
};

} // namespace ReviewUI
