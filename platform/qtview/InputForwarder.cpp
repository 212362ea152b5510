/*
 * Translates Qt's input events into MouseInput and KeyMessage values and posts them as tasks to
 * the thread that owns the window, where the Deliver functions run. Post is the single way out, so
 * tasks are queued in the order of the calls. The held modifiers, the composing state and whether
 * the last task was a move carry over from event to event without a lock, so calls have to come
 * from one thread. Only PendingMove is shared with the owner thread, under its own lock.
 */
#include "qtview/InputForwarder.h"

#include <imm.h>

#include <atomic>
#include <mutex>

#include "qtview/KeyMapping.h"
#include "user/KeyboardLayout.h"
#include "user/SentMessages.h"

namespace zt::qtview
{

// Moves are many: one still waiting on the owner thread takes the newest point rather than
// queueing another task, as long as nothing else was posted after it.
struct InputForwarder::PendingMove
{
    std::mutex lock;
    // True from just before a move's task is posted until that task has taken the input.
    bool queued = false;
    MouseInput input;
};

namespace
{

WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
    WPARAM keys = 0;
    keys |= (buttons & Qt::LeftButton) ? MK_LBUTTON : 0;
    keys |= (buttons & Qt::RightButton) ? MK_RBUTTON : 0;
    keys |= (buttons & Qt::MiddleButton) ? MK_MBUTTON : 0;
    keys |= (modifiers & Qt::ShiftModifier) ? MK_SHIFT : 0;
    keys |= (modifiers & Qt::ControlModifier) ? MK_CONTROL : 0;
    return keys;
}

// Any button other than right and middle counts as left, and so does the "no button" of a move.
int ButtonIndex(Qt::MouseButton button)
{
    return button == Qt::RightButton ? 1 : button == Qt::MiddleButton ? 2 : 0;
}

// Bit 0 is a repeat count of 1, bit 29 says Alt is down, bit 30 that the key was down before, and
// bit 31 that it is going up. A release without Alt gives 0xC0000001. The DWORD cast keeps the
// value to 32 bits without sign extension.
LPARAM KeyParam(bool down, bool alt, bool repeat)
{
    LPARAM value = 1;
    value |= alt ? (1L << 29) : 0;
    value |= (repeat || !down) ? (1L << 30) : 0;
    value |= down ? 0 : (1L << 31);
    return static_cast<LPARAM>(static_cast<DWORD>(value));
}

struct ModifierKey
{
    Qt::KeyboardModifier flag;
    UINT key;
};
// The order matters: SyncModifiers presses along it and releases against it.
constexpr ModifierKey kModifiers[] = {
    {Qt::ShiftModifier, VK_SHIFT}, {Qt::ControlModifier, VK_CONTROL}, {Qt::AltModifier, VK_MENU}};

}  // namespace

// The pending move is held by a shared pointer because a queued task may outlive the forwarder.
// Tasks capture that pointer and the window handle, not this object.
InputForwarder::InputForwarder(HWND topLevel) : m_window(topLevel), m_move(std::make_shared<PendingMove>()) {}

void InputForwarder::Post(std::function<void()> task, bool isMove)
{
    m_lastWasMove = isMove;
    winplatform::PostTask(m_window, std::move(task));
}

void InputForwarder::Mouse(MouseAction action, const QMouseEvent& event)
{
    MouseInput input;
    input.action = action;
    input.button = ButtonIndex(event.button());
    input.at = POINT{event.pos().x(), event.pos().y()};
    input.keys = MouseKeys(event.buttons(), event.modifiers());
    const HWND window = m_window;
    // Presses, releases and double clicks each get a task of their own, since none of them may be
    // merged away.
    if (action != MouseAction::Move)
    {
        Post([window, input] { DeliverMouse(window, input); });
        return;
    }
    {
        std::lock_guard guard(m_move->lock);
        m_move->input = input;
        // Of two moves in a row, the second only replaces the waiting point. After move, press,
        // move, the last move gets its own task, so that it is delivered after the press.
        if (m_lastWasMove && m_move->queued)
        {
            return;
        }
        m_move->queued = true;
    }
    Post(
        [window, move = m_move]
        {
            MouseInput latest;
            {
                // Taking the input and clearing the flag happen under one lock, so a move that
                // arrives later queues a new task and is not lost. The lock is released before
                // delivery, which can run window procedures.
                std::lock_guard guard(move->lock);
                latest = move->input;
                move->queued = false;
            }
            DeliverMouse(window, latest);
        },
        true);
}

void InputForwarder::Wheel(const QWheelEvent& event)
{
    MouseInput input;
    input.action = MouseAction::Wheel;
    input.at = POINT{event.position().toPoint().x(), event.position().toPoint().y()};
    input.keys = MouseKeys(event.buttons(), event.modifiers());
    input.wheelDelta = event.angleDelta().y();
    // A purely horizontal turn has no vertical part and posts nothing.
    if (input.wheelDelta == 0)
    {
        return;
    }
    const HWND window = m_window;
    Post([window, input] { DeliverMouse(window, input); });
}

// Brings m_held to the wanted set and appends one message for each modifier that differs. A
// modifier already in the wanted state adds nothing.
void InputForwarder::SyncModifiers(Qt::KeyboardModifiers wanted, std::vector<KeyMessage>& out)
{
    // Down in the order Shift, Ctrl, Alt; up in the reverse order, as the test driver presses them.
    for (const ModifierKey& modifier : kModifiers)
    {
        if ((wanted & modifier.flag) && !(m_held & modifier.flag))
        {
            m_held |= modifier.flag;
            // Read after the flag is set, so the press of Alt itself already goes as
            // WM_SYSKEYDOWN.
            const bool alt = m_held & Qt::AltModifier;
            out.push_back(
                {alt ? UINT{WM_SYSKEYDOWN} : UINT{WM_KEYDOWN}, modifier.key, KeyParam(true, alt, false)});
        }
    }
    for (auto it = std::rbegin(kModifiers); it != std::rend(kModifiers); ++it)
    {
        if (!(wanted & it->flag) && (m_held & it->flag))
        {
            // Read before the flag is cleared, so the release of Alt itself still goes as
            // WM_SYSKEYUP. Releasing Ctrl and Alt together sends Alt's first, and Ctrl's then
            // follows as a plain WM_KEYUP.
            const bool alt = m_held & Qt::AltModifier;
            m_held &= ~it->flag;
            out.push_back({alt ? UINT{WM_SYSKEYUP} : UINT{WM_KEYUP}, it->key, KeyParam(false, alt, false)});
        }
    }
}

void InputForwarder::Key(const QKeyEvent& event, bool down)
{
    UINT key = VirtualKeyOf(event.key(), event.modifiers() & Qt::KeypadModifier);
    std::vector<KeyMessage> messages;
    const Qt::KeyboardModifiers relevant = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier;
    if (key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU)
    {
        // A modifier's own key: it alone changes, whatever the event's modifiers say of it.
        const Qt::KeyboardModifier flag = key == VK_SHIFT     ? Qt::ShiftModifier
                                          : key == VK_CONTROL ? Qt::ControlModifier
                                                              : Qt::AltModifier;
        // SyncModifiers would see no change for a key that is already held, so its repeat is built
        // here.
        if (down && (m_held & flag) && event.isAutoRepeat())
        {
            const bool alt = m_held & Qt::AltModifier;
            messages.push_back(
                {alt ? UINT{WM_SYSKEYDOWN} : UINT{WM_KEYDOWN}, key, KeyParam(true, alt, true)});
        }
        else
        {
            SyncModifiers(down ? (m_held | flag) : (m_held & ~flag), messages);
        }
        PostKeys(std::move(messages));
        return;
    }
    // Modifiers pressed or released without a key event reaching this object are made up for here,
    // before the key that depends on them.
    SyncModifiers(event.modifiers() & relevant, messages);
    const bool alt = m_held & Qt::AltModifier;
    // TranslateMessage types a key's character as a US keyboard makes it. When the person's layout
    // made another one of it (a digit under Shift on a French keyboard), the key goes as VK_PACKET,
    // which it types nothing of, and the character follows as given.
    const char16_t typed = key ? winplatform::UsLayoutCharacter(key, m_held & Qt::ShiftModifier) : 0;
    const QString text = event.text();
    // If the US layout gives 'a' and the event's text is "q", the key was typed otherwise; with
    // the text "a" it was not. Empty text and control characters, such as those made with Ctrl, do
    // not count as another character.
    const bool typedOtherwise = typed && !text.isEmpty() && text[0].unicode() >= 0x20 &&
                                (text.size() != 1 || text[0].unicode() != typed);
    if (typedOtherwise)
    {
        key = VK_PACKET;
    }
    if (key)
    {
        const UINT message = down ? (alt ? WM_SYSKEYDOWN : WM_KEYDOWN) : (alt ? WM_SYSKEYUP : WM_KEYUP);
        messages.push_back({message, key, KeyParam(down, alt, event.isAutoRepeat())});
    }
    // Characters TranslateMessage does not type (punctuation, letters of other layouts) are given
    // as they came.
    if (down && !(m_held & (Qt::ControlModifier | Qt::AltModifier)) && (!typed || typedOtherwise))
    {
        for (const QChar c : text)
        {
            // Control characters and DEL are left out. A character beyond 16 bits goes as two
            // WM_CHAR messages, one for each UTF-16 unit.
            if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            {
                messages.push_back({WM_CHAR, c.unicode(), 1});
            }
        }
    }
    PostKeys(std::move(messages));
}

void InputForwarder::ReleaseModifiers()
{
    std::vector<KeyMessage> messages;
    // An empty wanted set releases everything still held, so no modifier stays down in the window
    // manager. When nothing is held, nothing is posted.
    SyncModifiers({}, messages);
    PostKeys(std::move(messages));
}

void InputForwarder::Composition(const QInputMethodEvent& event)
{
    const QString commit = event.commitString();
    const QString preedit = event.preeditString();
    std::vector<KeyMessage> messages;
    if (!commit.isEmpty())
    {
        // Text committed without an earlier preedit still gets a start message, so the result
        // always lies between a start and an end.
        if (!m_composing)
        {
            messages.push_back({WM_IME_STARTCOMPOSITION, 0, 0});
        }
        messages.push_back({WM_IME_COMPOSITION, commit.back().unicode(), GCS_RESULTSTR});
        messages.push_back({WM_IME_ENDCOMPOSITION, 0, 0});
        m_composing = false;
        // The committed text itself is typed by these messages, after the composition has ended.
        for (const QChar c : commit)
        {
            messages.push_back({WM_CHAR, c.unicode(), 1});
        }
    }
    if (!preedit.isEmpty())
    {
        // An event may carry both a commit and a new preedit. The commit has cleared m_composing
        // by then, so the preedit opens a second composition.
        if (!m_composing)
        {
            messages.push_back({WM_IME_STARTCOMPOSITION, 0, 0});
            m_composing = true;
        }
        messages.push_back({WM_IME_COMPOSITION, preedit.back().unicode(), GCS_COMPSTR});
    }
    else if (commit.isEmpty() && m_composing)
    {
        // The composition was given up: nothing is typed.
        messages.push_back({WM_IME_COMPOSITION, 0, 0});
        messages.push_back({WM_IME_ENDCOMPOSITION, 0, 0});
        m_composing = false;
    }
    PostKeys(std::move(messages));
}

void InputForwarder::PostKeys(std::vector<KeyMessage> messages)
{
    // Returning before Post leaves m_lastWasMove as it was, so an event without messages does not
    // keep the next move from merging.
    if (messages.empty())
    {
        return;
    }
    const HWND window = m_window;
    // One task carries all messages of an event, so they stay together and DeliverKeys picks one
    // target for them.
    Post([window, messages = std::move(messages)] { DeliverKeys(window, messages); });
}

void InputForwarder::SystemCommand(UINT command)
{
    const HWND window = m_window;
    Post([window, command] { DeliverSystemCommand(window, command); });
}

void InputForwarder::Activated()
{
    const HWND window = m_window;
    Post([window] { DeliverActivation(window); });
}

void InputForwarder::Placement(const QRect& client)
{
    const HWND window = m_window;
    // RECT's right and bottom lie one past the last pixel, while QRect::right() is the last pixel
    // itself. A left of 10 and a width of 100 must give 110, not 109.
    const RECT rect{client.left(), client.top(), client.left() + client.width(),
                    client.top() + client.height()};
    Post([window, rect] { DeliverPlacement(window, rect); });
}

}  // namespace zt::qtview
