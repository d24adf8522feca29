/*
 * Defines the review screen's shortcuts as data, turns them into display text and Qt key
 * sequences, and binds them to a window. An entry goes through keySequences() into a QShortcut,
 * which the binder also records. The binder then watches the application's ShortcutOverride events
 * and compares a press with the recorded keys, so that a focused text field, a control or an open
 * pop-up can take the key before the shortcut fires. Equality and hashing cover the same four
 * fields of an entry.
 */
#include "ReviewUI/ShortcutCatalogue.h"

#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QWidget>

#include <algorithm>

namespace ReviewUI {

namespace {

using Group = ShortcutGroup;

ShortcutEntry entry(ShortcutKey key, Qt::KeyboardModifiers modifiers, std::string title,
                    Group group)
{
    return {key, modifiers, std::move(title), group};
}

ShortcutKey character(char c)
{
    // Going through unsigned char keeps a negative char from being sign-extended into a huge code
    // point.
    return {static_cast<char32_t>(static_cast<unsigned char>(c))};
}

/// The Qt keys of a shortcut key; the delete key has two.
QList<Qt::Key> qtKeysOf(ShortcutKey key)
{
    const char32_t c = key.character;
    if (key == ShortcutKey::space())
        return {Qt::Key_Space};
    if (key == ShortcutKey::escape())
        return {Qt::Key_Escape};
    if (key == ShortcutKey::deleteKey())
        return {Qt::Key_Backspace, Qt::Key_Delete};
    if (key == ShortcutKey::upArrow())
        return {Qt::Key_Up};
    if (key == ShortcutKey::downArrow())
        return {Qt::Key_Down};
    if (key == ShortcutKey::leftArrow())
        return {Qt::Key_Left};
    if (key == ShortcutKey::rightArrow())
        return {Qt::Key_Right};
    // Printable characters: Qt's key code is the character, letters in upper case.
    return {static_cast<Qt::Key>(QChar::toUpper(c))};
}

bool isPunctuation(ShortcutKey key)
{
    const char32_t c = key.character;
    // The open range leaves out space and delete at its two ends, escape below it and the arrow
    // codes above it, so none of the named keys gains a Shift variant.
    return c > U' ' && c < 0x7F && !QChar::isLetterOrNumber(c);
}

} // namespace

QString ShortcutEntry::displayModifiers() const
{
    QString out;
    if (modifiers.testFlag(Qt::ControlModifier))
        out += QStringLiteral("Ctrl+");
    if (modifiers.testFlag(Qt::AltModifier))
        out += QStringLiteral("Alt+");
    if (modifiers.testFlag(Qt::ShiftModifier))
        out += QStringLiteral("Shift+");
    if (modifiers.testFlag(Qt::MetaModifier))
        out += QStringLiteral("Meta+");
    return out;
}

QString ShortcutEntry::displayKey() const
{
    if (key == ShortcutKey::space())
        return QStringLiteral("Space");
    if (key == ShortcutKey::leftArrow())
        return QStringLiteral("←");
    if (key == ShortcutKey::rightArrow())
        return QStringLiteral("→");
    if (key == ShortcutKey::upArrow())
        return QStringLiteral("↑");
    if (key == ShortcutKey::downArrow())
        return QStringLiteral("↓");
    if (key == ShortcutKey::escape())
        return QStringLiteral("Esc");
    if (key == ShortcutKey::deleteKey())
        return QStringLiteral("Backspace");
    return QString::fromUcs4(&key.character, 1).toUpper();
}

QList<QKeySequence> ShortcutEntry::keySequences() const
{
    QList<QKeySequence> out;
    // For example, "?" without modifiers gives two sequences, plain and with Shift; the delete key
    // gives Backspace and Delete; Ctrl with "e" gives just one.
    for (Qt::Key k : qtKeysOf(key)) {
        out.append(QKeySequence(QKeyCombination(modifiers, k)));
        // "?" is typed with Shift on most keyboards, and reported with it.
        if (isPunctuation(key) && !modifiers.testFlag(Qt::ShiftModifier))
            out.append(QKeySequence(QKeyCombination(modifiers | Qt::ShiftModifier, k)));
    }
    return out;
}

namespace ShortcutCatalogue {

// These constants are built during static initialisation, in the order written. all() copies them
// on its first call, so that call must not come from a static initialiser in another source file,
// where they may not be built yet.
const ShortcutEntry playPause = entry(ShortcutKey::space(), {}, "Play or pause", Group::transport);
const ShortcutEntry stepBack =
    entry(ShortcutKey::leftArrow(), {}, "Previous frame", Group::transport);
const ShortcutEntry stepForward =
    entry(ShortcutKey::rightArrow(), {}, "Next frame", Group::transport);
const ShortcutEntry stepBackTen =
    entry(ShortcutKey::leftArrow(), Qt::ShiftModifier, "Back ten frames", Group::transport);
const ShortcutEntry stepForwardTen =
    entry(ShortcutKey::rightArrow(), Qt::ShiftModifier, "Forward ten frames", Group::transport);
const ShortcutEntry slower = entry(character('['), {}, "Slower", Group::transport);
const ShortcutEntry faster = entry(character(']'), {}, "Faster", Group::transport);
const ShortcutEntry loopIn = entry(character('i'), {}, "Set loop start", Group::looping);
const ShortcutEntry loopOut = entry(character('o'), {}, "Set loop end", Group::looping);
const ShortcutEntry toggleLoop =
    entry(character('l'), {}, "Turn looping on or off", Group::looping);
const ShortcutEntry escape =
    entry(ShortcutKey::escape(), {}, "Stop what I am doing", Group::looping);
const ShortcutEntry addMarker = entry(character('m'), {}, "Add a marker here", Group::markers);
// The entry carries only the key 1, so keySequences() yields nothing for 2 to 9 despite the title.
const ShortcutEntry jumpToMarker =
    entry(character('1'), {}, "Jump to marker 1 to 9", Group::markers);
const ShortcutEntry pinStill =
    entry(character('k'), {}, "Pin this frame as a ghost", Group::annotations);
const ShortcutEntry deleteAnnotation =
    entry(ShortcutKey::deleteKey(), {}, "Delete the selected shape", Group::annotations);
const ShortcutEntry exportSwing =
    entry(character('e'), Qt::ControlModifier, "Export swing", Group::file);
// Shares its letter with loopIn; the Ctrl modifier alone keeps the two sequences apart.
const ShortcutEntry importVideo =
    entry(character('i'), Qt::ControlModifier, "Import a video", Group::file);
const ShortcutEntry showShortcuts =
    entry(character('?'), {}, "Show keyboard shortcuts", Group::file);

const std::vector<ShortcutEntry>& toolEntries()
{
    static const std::vector<ShortcutEntry> tools = [] {
        std::vector<ShortcutEntry> out;
        for (AnnotationTool tool : allAnnotationTools)
            out.push_back(entry(character(key(tool)), {}, std::string(title(tool)), Group::tools));
        return out;
    }();
    return tools;
}

const std::vector<ShortcutEntry>& all()
{
    // Built once, on the first call, and kept until the program ends, so callers may hold the
    // reference. A new named constant must also be added to this list, or the overlay's entries()
    // will not return it.
    static const std::vector<ShortcutEntry> everything = [] {
        std::vector<ShortcutEntry> out = {
            playPause,    stepBack, stepForward,      stepBackTen, stepForwardTen, slower,
            faster,       loopIn,   loopOut,          toggleLoop,  escape,         addMarker,
            jumpToMarker, pinStill, deleteAnnotation, exportSwing, importVideo,    showShortcuts};
        const auto& tools = toolEntries();
        out.insert(out.end(), tools.begin(), tools.end());
        return out;
    }();
    return everything;
}

std::vector<ShortcutEntry> entries(ShortcutGroup in)
{
    std::vector<ShortcutEntry> out;
    // Copying in sequence keeps the catalogue's order within a group; a group without entries
    // gives an empty vector.
    std::copy_if(all().begin(), all().end(), std::back_inserter(out),
                 [in](const ShortcutEntry& e) { return e.group == in; });
    return out;
}

} // namespace ShortcutCatalogue

ShortcutBinder::ShortcutBinder(QWidget* owner) : QObject(owner), owner_(owner)
{
    // The filter sits on the application because key events go to the focused widget, not to the
    // owner. It therefore sees events of other windows too, which eventFilter() has to sort out.
    qApp->installEventFilter(this);
}

ShortcutBinder::~ShortcutBinder()
{
    // Needs the application object to be still alive, so the binder must be destroyed before it.
    qApp->removeEventFilter(this);
}

QShortcut* ShortcutBinder::bind(const ShortcutEntry& entry, std::function<void()> action,
                                bool repeat)
{
    return bind(entry.keySequences(), std::move(action), repeat);
}

QShortcut* ShortcutBinder::bind(const QList<QKeySequence>& keys, std::function<void()> action,
                                bool repeat)
{
    // Even with the flag false, the shortcut still yields to text fields and pop-ups; the flag
    // only adds controls such as sliders and lists.
    return add(keys, std::move(action), repeat, Qt::WindowShortcut, false);
}

QShortcut* ShortcutBinder::bindWhileFocused(const ShortcutEntry& entry,
                                            std::function<void()> action, bool repeat)
{
    return add(entry.keySequences(), std::move(action), repeat, Qt::WidgetWithChildrenShortcut,
               true);
}

QShortcut* ShortcutBinder::add(const QList<QKeySequence>& keys, std::function<void()> action,
                               bool repeat, Qt::ShortcutContext context, bool yieldsToControls)
{
    // The owner widget owns the shortcut, while the binder keeps a plain pointer that
    // eventFilter() reads on later presses. Callers may disable the returned shortcut but must not
    // delete it while the binder lives.
    auto* shortcut = new QShortcut(owner_);
    shortcut->setKeys(keys);
    shortcut->setContext(context);
    shortcut->setAutoRepeat(repeat);
    // The action is copied rather than moved because a second connection may need it below.
    connect(shortcut, &QShortcut::activated, this, action);
    // Two keys of one shortcut (Backspace and Delete, "?" with and without Shift) may both
    // match one press on some keyboards; that is still this shortcut.
    if (keys.size() > 1)
        connect(shortcut, &QShortcut::activatedAmbiguously, this, action);
    shortcuts_.push_back({shortcut, yieldsToControls});
    return shortcut;
}

void ShortcutBinder::yieldToTyping(QAction* action)
{
    // Held through a QPointer, which becomes null when the action is deleted, so eventFilter() can
    // skip it.
    actions_.emplace_back(action);
}

bool ShortcutBinder::isTextEntry(const QWidget* widget)
{
    if (!widget)
        return false;
    // A read-only field takes no typing, so the shortcuts keep working while it has the focus.
    if (const auto* line = qobject_cast<const QLineEdit*>(widget))
        return !line->isReadOnly();
    if (const auto* text = qobject_cast<const QTextEdit*>(widget))
        return !text->isReadOnly();
    if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
        return !plain->isReadOnly();
    if (qobject_cast<const QAbstractSpinBox*>(widget))
        return true;
    if (const auto* combo = qobject_cast<const QComboBox*>(widget))
        return combo->isEditable();
    return false;
}

bool ShortcutBinder::takesArrowKeys(const QWidget* widget)
{
    return widget && (isTextEntry(widget) || qobject_cast<const QAbstractSlider*>(widget) ||
                      qobject_cast<const QComboBox*>(widget) ||
                      qobject_cast<const QAbstractItemView*>(widget));
}

bool ShortcutBinder::eventFilter(QObject* watched, QEvent* event)
{
    // Qt sends this event to the focused widget before it looks for a matching shortcut. Accepting
    // it makes Qt deliver the press as an ordinary key instead.
    if (event->type() != QEvent::ShortcutOverride)
        return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget)
        return false;
    // An open pop-up of this window (a drop-down list, a menu) has every key first: Escape
    // closes it and the arrows move in it, and none of them also acts on the window.
    const QWidget* popup = QApplication::activePopupWidget();
    const bool inPopup =
        popup && popup->parentWidget() && popup->parentWidget()->window() == owner_->window();
    // A pop-up is a window of its own, so a widget inside it would fail this comparison; hence the
    // exception for an open pop-up.
    if (!inPopup && widget->window() != owner_->window())
        return false;
    const bool typing = isTextEntry(widget);
    if (!inPopup && !typing && !takesArrowKeys(widget))
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const QKeyCombination pressed = key->keyCombination();
    // Qt marks keypad keys with an extra modifier. Without removing it, a 1 from the keypad would
    // not equal the bound 1.
    const QKeyCombination plain(pressed.keyboardModifiers() & ~Qt::KeypadModifier, pressed.key());
    const auto presses = [&](const QList<QKeySequence>& keys) {
        return std::any_of(keys.begin(), keys.end(), [&](const QKeySequence& sequence) {
            // Only the first key combination of a sequence is compared, and an empty sequence
            // matches nothing.
            return !sequence.isEmpty() && sequence[0] == plain;
        });
    };
    // Claimed for the focused control: the key is typed or moves it there, and the shortcut
    // does not fire.
    const auto claim = [&] {
        event->accept();
        return true;
    };
    // With a slider focused, only shortcuts from bindWhileFocused() are claimed: Left bound that
    // way moves the slider, while a Space bound window-wide still fires. Disabled shortcuts are
    // passed over, as they would not fire anyway.
    for (const Bound& bound : shortcuts_)
        if (bound.shortcut->isEnabled() && (inPopup || typing || bound.yieldsToControls) &&
            presses(bound.shortcut->keys()))
            return claim();
    // Registered actions have no flag for yielding to controls, so a focused slider or list does
    // not hold them back.
    if (inPopup || typing)
        for (const auto& action : actions_)
            if (action && action->isEnabled() && presses(action->shortcuts()))
                return claim();
    return false;
}

} // namespace ReviewUI

// Combines the fields that operator== compares, so equal entries get equal hashes; a field added
// to the comparison may be left out here, but one hashed here must also be compared.
std::size_t
std::hash<ReviewUI::ShortcutEntry>::operator()(const ReviewUI::ShortcutEntry& entry) const noexcept
{
    std::size_t h = std::hash<char32_t>{}(entry.key.character);
    // Folding the shifted running value back in makes the result depend on the order of the
    // fields, which a plain exclusive-or would not.
    const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2); };
    mix(std::hash<int>{}(entry.modifiers.toInt()));
    mix(std::hash<std::string>{}(entry.title));
    mix(std::hash<std::string_view>{}(SwingModel::rawValue(entry.group)));
    return h;
}
