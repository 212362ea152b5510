// Formatted text resolved against a session: [Property], [1], [%Env], [#File], [!File],
// [$Component], [\x], [~], nested references and {...} groups.
//
// The scanner keeps its open brackets on a stack of its own rather than recursing, so a text
// nested ten thousand levels deep costs memory, not the thread's stack.
#include <vector>

#include "kernel/Utf.h"
#include "msi/MsiRecord.h"
#include "msi/session/Session.h"
#include "msi/session/SessionFormat.h"
#include "msi/session/SessionQuery.h"
#include "processenv.h"

namespace winplatform::msi
{

namespace
{

std::u16string EnvironmentValue(std::u16string_view name)
{
    const std::u16string key(name);
    const DWORD size = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
    if (size == 0)
    {
        return {};
    }
    std::u16string value(size, u'\0');
    const DWORD length = GetEnvironmentVariableW(key.c_str(), value.data(), size);
    value.resize(length < size ? length : 0);
    return value;
}

// The long name of a File table name ("short|long" or a single name).
std::u16string LongName(std::u16string_view name)
{
    const size_t bar = name.find(u'|');
    return std::u16string(bar == std::u16string_view::npos ? name : name.substr(bar + 1));
}

std::u16string ShortName(std::u16string_view name)
{
    const size_t bar = name.find(u'|');
    return std::u16string(bar == std::u16string_view::npos ? name : name.substr(0, bar));
}

class Formatter
{
public:
    Formatter(const Session& session, const std::vector<Field>* fields) : m_session(session), m_fields(fields)
    {
    }

    std::u16string Run(std::u16string_view text)
    {
        struct Frame
        {
            char16_t opener;  // '[' or '{'
            size_t start;     // where the opener stands in the text
            std::u16string text;
            bool referenced = false;  // a {group} that holds a reference
            bool missing = false;     // ... one of which resolved to nothing
        };
        std::vector<Frame> frames;
        frames.push_back({u'\0', 0, {}});
        size_t pos = 0;
        while (pos < text.size())
        {
            const char16_t c = text[pos];
            if (c == u'[' && pos + 3 < text.size() && text[pos + 1] == u'\\' && text[pos + 3] == u']')
            {
                frames.back().text += text[pos + 2];  // [\x]: the character itself, brackets included
                pos += 4;
                continue;
            }
            if (c == u'[' || c == u'{')
            {
                frames.push_back({c, pos, {}});
                ++pos;
                continue;
            }
            if (c == u']' && frames.back().opener == u'[')
            {
                Frame inner = std::move(frames.back());
                frames.pop_back();
                const std::u16string value = Resolve(inner.text);
                // The nearest enclosing group learns whether its references resolved.
                for (auto frame = frames.rbegin(); frame != frames.rend(); ++frame)
                {
                    if (frame->opener == u'{')
                    {
                        frame->referenced = true;
                        frame->missing = frame->missing || value.empty();
                        break;
                    }
                }
                frames.back().text += value;
                ++pos;
                continue;
            }
            if (c == u'}' && frames.back().opener == u'{')
            {
                Frame group = std::move(frames.back());
                frames.pop_back();
                if (!group.referenced)
                {
                    frames.back().text += u'{' + group.text + u'}';
                }
                else if (!group.missing)
                {
                    frames.back().text += group.text;
                }
                ++pos;
                continue;
            }
            frames.back().text += c;
            ++pos;
        }
        if (frames.size() == 1)
        {
            return std::move(frames.front().text);
        }
        // An opener without its closer: from the first such opener on, the text stands as written.
        return std::move(frames.front().text) + std::u16string(text.substr(frames[1].start));
    }

private:
    std::u16string Resolve(std::u16string_view inner) const
    {
        if (inner.empty())
        {
            return u"[]";
        }
        if (AllDigits(inner))
        {
            return FieldValue(inner);
        }
        if (inner == u"~")
        {
            return std::u16string(1, u'\0');
        }
        switch (inner[0])
        {
            case u'\\':
                return inner.size() > 1 ? std::u16string(1, inner[1]) : std::u16string();
            case u'%':
                return EnvironmentValue(inner.substr(1));
            case u'#':
                return FilePath(inner.substr(1), false);
            case u'!':
                return FilePath(inner.substr(1), true);
            case u'$':
                return ComponentPath(inner.substr(1));
            default:
                return m_session.Property(inner);
        }
    }

    // [n]: the field's text, itself formatted against the session (without the record, so a
    // field that names itself cannot loop).
    std::u16string FieldValue(std::u16string_view digits) const
    {
        if (!m_fields || digits.size() > 5)
        {
            return {};
        }
        size_t index = 0;
        for (const char16_t c : digits)
        {
            index = index * 10 + static_cast<size_t>(c - u'0');
        }
        if (index == 0 || index >= m_fields->size())
        {
            return {};
        }
        const std::u16string value = (*m_fields)[index].Text();
        if (value.find_first_of(u"[{") == std::u16string::npos)
        {
            return value;
        }
        return Formatter(m_session, nullptr).Run(value);
    }

    // [#File]: the folder of the file's component and its long name; [!File] the short name.
    std::u16string FilePath(std::u16string_view file, bool shortForm) const
    {
        const auto rows =
            QueryRows(m_session.GetDatabase(),
                      u"SELECT `Component`.`Directory_`, `File`.`FileName` FROM `File`, `Component` "
                      u"WHERE `File`.`File` = ? AND `File`.`Component_` = `Component`.`Component`",
                      {std::u16string(file)});
        if (rows.empty())
        {
            return {};
        }
        std::u16string folder;
        if (m_session.Costing().GetTargetPath(rows[0]->fields[1].Text(), folder) != ERROR_SUCCESS)
        {
            return {};
        }
        const std::u16string name = rows[0]->fields[2].Text();
        return folder + (shortForm ? ShortName(name) : LongName(name));
    }

    // [$Component]: where the component goes by its action state; nothing when it is not installed.
    std::u16string ComponentPath(std::u16string_view component) const
    {
        const auto action = m_session.Costing().ComponentAction(component);
        if (!action || (*action != INSTALLSTATE_LOCAL && *action != INSTALLSTATE_SOURCE))
        {
            return {};
        }
        const auto rows =
            QueryRows(m_session.GetDatabase(), u"SELECT `Directory_` FROM `Component` WHERE `Component` = ?",
                      {std::u16string(component)});
        if (rows.empty())
        {
            return {};
        }
        std::u16string folder;
        const std::u16string directory = rows[0]->fields[1].Text();
        const UINT result = *action == INSTALLSTATE_LOCAL
                                ? m_session.Costing().GetTargetPath(directory, folder)
                                : m_session.Costing().GetSourcePath(directory, folder);
        return result == ERROR_SUCCESS ? folder : std::u16string();
    }

    const Session& m_session;
    const std::vector<Field>* m_fields;
};

}  // namespace

std::u16string Session::Format(std::u16string_view text, const Record* record) const
{
    const std::lock_guard sessionLock(mutex);
    if (!record)
    {
        return Formatter(*this, nullptr).Run(text);
    }
    std::vector<Field> fields;
    {
        const std::lock_guard lock(record->mutex);
        fields = record->fields;
    }
    return Formatter(*this, &fields).Run(text);
}

std::u16string FormatRecordWithSession(const Session& session, const Record& record)
{
    const std::lock_guard sessionLock(session.mutex);  // the costing model answers [#File] and [$Component]
    std::vector<Field> fields;
    {
        const std::lock_guard lock(record.mutex);
        fields = record.fields;
    }
    if (fields[0].kind == Field::Kind::Null)
    {
        // No template: Windows formats "1: [1] 2: [2] ...", so references in the values resolve.
        std::u16string defaultTemplate;
        for (size_t i = 1; i < fields.size(); ++i)
        {
            const std::u16string number = FromUtf8(std::to_string(i));
            defaultTemplate += number + u": [" + number + u"] ";
        }
        return Formatter(session, &fields).Run(defaultTemplate);
    }
    return Formatter(session, &fields).Run(fields[0].Text());
}

}  // namespace winplatform::msi

bool winplatform::msi::FormatRecordWithSessionHandle(MSIHANDLE install, const Record& record,
                                                     std::u16string& text)
{
    const auto session = SessionFromHandle(install);
    if (!session)
    {
        return false;
    }
    text = FormatRecordWithSession(*session, record);
    return true;
}
