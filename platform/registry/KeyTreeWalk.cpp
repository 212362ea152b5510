/*
 * Visits a key and everything below it, parents before children, with an explicit stack in place
 * of recursion, so depth costs heap and not call stack. Each level holds its open key and a list
 * of child names read once, just after its visit. The walk ends early when the visitor refuses or
 * a registry call fails.
 */
#include "registry/KeyTreeWalk.h"

#include <memory>
#include <vector>

#include "registry/UniqueHkey.h"

namespace winplatform
{

namespace
{

LSTATUS SubKeyNames(HKEY key, std::vector<std::u16string>& names)
{
    DWORD maxSubKey = 0;
    if (LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, &maxSubKey, nullptr,
                                          nullptr, nullptr, nullptr, nullptr, nullptr))
    {
        return status;
    }
    // The reported maximum leaves out the terminator, which RegEnumKeyExW also needs room for.
    std::u16string name(maxSubKey + 1, u'\0');
    for (DWORD index = 0;; ++index)
    {
        // Set anew each time, because the call replaces it with the length of the name it found.
        DWORD size = maxSubKey + 1;
        const LSTATUS status =
            RegEnumKeyExW(key, index, name.data(), &size, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS)
        {
            return 0;
        }
        if (status != 0)
        {
            return status;
        }
        names.emplace_back(name.data(), size);
    }
}

// One open key on the way down and the subkeys still to visit.
struct Level
{
    UniqueHkey owned;  // empty for the caller's key
    HKEY key = nullptr;
    std::u16string display;
    std::vector<std::u16string> children;
    size_t next = 0;
};

}  // namespace

bool WalkKeyTree(HKEY key, const std::u16string& display,
                 const std::function<bool(HKEY key, const std::u16string& display)>& visit,
                 KeyWalkFailure& failure)
{
    failure = {};
    std::vector<std::unique_ptr<Level>> path;
    auto enter = [&](std::unique_ptr<Level> level) -> bool
    {
        if (!visit(level->key, level->display))
        {
            // `failure` stays cleared here, which lets the caller tell a visitor's refusal from a
            // registry error.
            return false;
        }
        if (LSTATUS status = SubKeyNames(level->key, level->children))
        {
            failure = {status, level->display, "list the subkeys of"};
            return false;
        }
        path.push_back(std::move(level));
        return true;
    };
    auto top = std::make_unique<Level>();
    top->key = key;
    top->display = display;
    if (!enter(std::move(top)))
    {
        return false;
    }
    while (!path.empty())
    {
        // Refers to the heap object, so it stays valid when enter() grows `path`.
        Level& level = *path.back();
        if (level.next == level.children.size())
        {
            path.pop_back();
            continue;
        }
        // `next` moves on before the key is opened, so a child that has vanished is passed over
        // and not tried again.
        const std::u16string& child = level.children[level.next++];
        auto sub = std::make_unique<Level>();
        sub->display = level.display + u"\\" + child;
        // Asks for the 64-bit view at each step, so the walk stays in the tree as stored and is
        // not redirected on the way down.
        const LSTATUS status =
            RegOpenKeyExW(level.key, child.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, sub->owned.Out());
        if (status == ERROR_FILE_NOT_FOUND)
        {
            continue;  // deleted since the list was read
        }
        if (status != 0)
        {
            failure = {status, sub->display, "open"};
            return false;
        }
        sub->key = sub->owned.Get();
        if (!enter(std::move(sub)))
        {
            return false;
        }
    }
    return true;
}

}  // namespace winplatform
