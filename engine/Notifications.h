#pragma once
// The product notifications found for a run: one list per severity, the most severe first.
#include <array>
#include <string>
#include <vector>

struct Notification
{
    std::u16string Title;
    std::u16string Body;
    std::u16string Link;  // may be empty
};

enum NotificationSeverity : size_t
{
    NotificationFatal = 0,
    NotificationCritical = 1,
    NotificationWarning = 2,
    NotificationAlert = 3,
};

using NotificationLists = std::array<std::vector<Notification>, 4>;
