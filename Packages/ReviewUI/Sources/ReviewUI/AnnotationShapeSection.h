#pragma once

#include "ReviewUI/PanelSection.h"

#include "SwingModel/Annotation.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QShortcut;

namespace ReviewUI {

class ShortcutBinder;

/// The inspector's editor of the selected annotation: its colour, width, the frames it shows on,
/// a text's label, a pinned still's ghost opacity, and Delete. Every control changes the one
/// selected element of the list and leaves the others alone. Pickers commit at once, sliders
/// when released (or moved by the keyboard), the label on Return; until then an edit lives only
/// in the screen's list. An edit still uncommitted when the section goes away (the screen
/// closing) is committed then, so it is never lost.
class AnnotationShapeSection : public PanelSection {
    Q_OBJECT

public:
    struct Callbacks {
        /// A live change of the screen's list (the drawing follows), not yet an edit.
        std::function<void(std::vector<SwingModel::Annotation>)> onChange{};
        /// The whole list after one finished edit.
        std::function<void(const std::vector<SwingModel::Annotation>&)> onCommit{};
        std::function<void(std::optional<std::string>)> onSelect{};
        /// The whole list with an edit still uncommitted when the section is destroyed (the
        /// screen closing); `onCommit` when not given. It runs inside the destructor, so it must
        /// not reach into the screen that held the section.
        std::function<void(const std::vector<SwingModel::Annotation>&)> onCommitOnClose{};
    };

    struct Swatch {
        std::string_view color;
        std::string_view name;
    };
    /// The colours offered, in menu order.
    static const std::vector<Swatch>& palette();
    /// "Line", "Plane line", "Pinned still": the words of the tool that draws the kind.
    static QString kindTitle(SwingModel::Annotation::Kind kind);

    explicit AnnotationShapeSection(Callbacks callbacks, QWidget* parent = nullptr);
    ~AnnotationShapeSection() override;

    /// The screen's list, its selection and the frame shown; the face updates in place.
    void show(const std::vector<SwingModel::Annotation>& annotations,
              const std::optional<std::string>& selectedID, std::int64_t frame);
    /// Commits an edit that has changed the list but not been committed yet.
    void commitPending();
    /// Gives the selected text's "Label" field the keyboard focus with its text selected, so
    /// what is typed next replaces it. Returns the field, or nothing when no text is selected.
    QLineEdit* editLabel();
    bool hasPendingEdit() const { return pending_; }

private:
    /// The selected element's index in the list, looked up afresh.
    std::optional<std::size_t> selectedIndex() const;
    void change(const std::function<void(SwingModel::Annotation&)>& edit, bool commit);
    void commit();
    void deleteSelected();

    Callbacks callbacks_;
    std::vector<SwingModel::Annotation> annotations_;
    std::optional<std::string> selectedID_;
    std::int64_t frame_ = 0;
    bool pending_ = false;
    bool shown_ = false;

    QLabel* nothing_ = nullptr;
    QWidget* editor_ = nullptr;
    QComboBox* colour_ = nullptr;
    QSlider* width_ = nullptr;
    QLabel* widthValue_ = nullptr;
    QComboBox* visibleOn_ = nullptr;
    QWidget* labelRow_ = nullptr;
    QLineEdit* label_ = nullptr;
    QWidget* opacityRow_ = nullptr;
    QSlider* opacity_ = nullptr;
    QPushButton* delete_ = nullptr;
    ShortcutBinder* keys_ = nullptr;
    QShortcut* deleteKey_ = nullptr;
};

} // namespace ReviewUI
