#pragma once

#include "ReviewUI/AnnotationTool.h"
#include "SwingModel/CodingDeclarations.h"

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QAction;
class QShortcut;
class QWidget;

namespace ReviewUI {

/// The heading under which the shortcuts overlay lists a shortcut, in the overlay's order.
enum class ShortcutGroup { transport, looping, markers, tools, annotations, file };

/// Every group in heading order.
inline constexpr std::array<ShortcutGroup, 6> allShortcutGroups = {
    ShortcutGroup::transport, ShortcutGroup::looping,     ShortcutGroup::markers,
    ShortcutGroup::tools,     ShortcutGroup::annotations, ShortcutGroup::file};

/// The key of a shortcut: one character (lower case for letters), or one of the named keys,
/// which carry characters of their own outside anything typed.
struct ShortcutKey {
    char32_t character = 0;

    static constexpr ShortcutKey space() { return {U' '}; }
    static constexpr ShortcutKey escape() { return {U'\x1B'}; }
    /// The key left of the text that it deletes: Backspace, with Delete as its twin.
    static constexpr ShortcutKey deleteKey() { return {U'\x7F'}; }
    static constexpr ShortcutKey upArrow() { return {U'\uF700'}; }
    static constexpr ShortcutKey downArrow() { return {U'\uF701'}; }
    static constexpr ShortcutKey leftArrow() { return {U'\uF702'}; }
    static constexpr ShortcutKey rightArrow() { return {U'\uF703'}; }

    bool operator==(const ShortcutKey&) const = default;
};

/// One keyboard shortcut of the review screen, as the overlay lists it and the keys bind it.
struct ShortcutEntry {
    ShortcutKey key;
    /// Ctrl stands where the other platform's command key stood.
    Qt::KeyboardModifiers modifiers;
    std::string title;
    ShortcutGroup group = ShortcutGroup::transport;

    bool operator==(const ShortcutEntry& other) const
    {
        return key == other.key && modifiers == other.modifiers && title == other.title &&
               group == other.group;
    }

    /// "Ctrl+", "Alt+", "Shift+" and "Meta+" for the modifiers held, in that order.
    QString displayModifiers() const;
    /// "Space", "←", "→", "↑", "↓", "Esc", "Backspace", or the character in upper case.
    QString displayKey() const;
    /// The key cap: the modifiers followed directly by the key ("Shift+←", "Ctrl+E").
    QString keyCap() const { return displayModifiers() + displayKey(); }

    /// The key sequences that press this shortcut: the delete key is Backspace or Delete, and a
    /// punctuation mark typed with Shift counts as well as without.
    QList<QKeySequence> keySequences() const;
};

namespace ShortcutCatalogue {

extern const ShortcutEntry playPause;
extern const ShortcutEntry stepBack;
extern const ShortcutEntry stepForward;
extern const ShortcutEntry stepBackTen;
extern const ShortcutEntry stepForwardTen;
extern const ShortcutEntry slower;
extern const ShortcutEntry faster;
extern const ShortcutEntry loopIn;
extern const ShortcutEntry loopOut;
extern const ShortcutEntry toggleLoop;
extern const ShortcutEntry escape;
extern const ShortcutEntry addMarker;
extern const ShortcutEntry jumpToMarker;
extern const ShortcutEntry pinStill;
extern const ShortcutEntry deleteAnnotation;
extern const ShortcutEntry exportSwing;
extern const ShortcutEntry importVideo;
extern const ShortcutEntry showShortcuts;

/// One entry per drawing tool, in the tools' order, without modifiers.
const std::vector<ShortcutEntry>& toolEntries();
/// The eighteen named entries in the order above, then the tool entries.
const std::vector<ShortcutEntry>& all();
/// The entries of `all()` under one heading, in that order.
std::vector<ShortcutEntry> entries(ShortcutGroup in);

} // namespace ShortcutCatalogue

/// Binds shortcuts across the window of one widget, the way the screens bind catalogue entries.
/// A bound shortcut never fires while a text field of that window has the focus, nor while a
/// pop-up of it (a drop-down list, a menu) is open: the key goes to the field or the pop-up
/// instead. Shortcuts whose action is unavailable are disabled, not removed.
class ShortcutBinder : public QObject {
    Q_OBJECT

public:
    explicit ShortcutBinder(QWidget* owner);
    ~ShortcutBinder() override;

    /// A window-wide shortcut for the entry's keys; pressing it calls `action`. Only `repeat`
    /// shortcuts fire again while the key is held.
    QShortcut* bind(const ShortcutEntry& entry, std::function<void()> action, bool repeat = false);
    QShortcut* bind(const QList<QKeySequence>& keys, std::function<void()> action,
                    bool repeat = false);
    /// A shortcut of the owner itself: it acts only while the focus is on the owner or inside
    /// it, and leaves the key to a focused control that moves with it (a slider, a picker, a
    /// list, a text field), as the arrow keys of the review screen do.
    QShortcut* bindWhileFocused(const ShortcutEntry& entry, std::function<void()> action,
                                bool repeat = false);
    /// The action's own shortcut (set elsewhere) leaves its keys to a focused text field and an
    /// open pop-up of the owner's window too.
    void yieldToTyping(QAction* action);

    /// Whether the focus widget takes typed text, so the screen's keys leave it alone.
    static bool isTextEntry(const QWidget* widget);
    /// Whether the focus widget moves with the arrow keys itself (sliders, pickers, lists, and
    /// everything that takes text).
    static bool takesArrowKeys(const QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Bound {
        QShortcut* shortcut = nullptr;
        /// Also left to a focused control that takes arrow keys.
        bool yieldsToControls = false;
    };
    QShortcut* add(const QList<QKeySequence>& keys, std::function<void()> action, bool repeat,
                   Qt::ShortcutContext context, bool yieldsToControls);

    QWidget* owner_;
    std::vector<Bound> shortcuts_;
    std::vector<QPointer<QAction>> actions_;
};

} // namespace ReviewUI

template <> struct SwingModel::RawEnum<ReviewUI::ShortcutGroup> {
    using T = ReviewUI::ShortcutGroup;
    static constexpr std::string_view typeName = "ShortcutGroup";
    static constexpr std::array<std::pair<T, std::string_view>, 6> cases = {{
        {T::transport, "Transport"},
        {T::looping, "Looping"},
        {T::markers, "Markers"},
        {T::tools, "Drawing tools"},
        {T::annotations, "Annotations"},
        {T::file, "File"},
    }};
};

template <> struct std::hash<ReviewUI::ShortcutEntry> {
    std::size_t operator()(const ReviewUI::ShortcutEntry& entry) const noexcept;
};
