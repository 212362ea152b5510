#pragma once
// One raised error or warning: kind, code and the texts of its report.
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

struct ErrorRecord
{
    enum Kind : LONG
    {
        None = 0,
        Warning = 10,
        Error = 20,
    };

    ErrorRecord() = default;
    ErrorRecord(LONG kind_, LONG code_, std::u16string message_, std::u16string userText_ = {},
                std::u16string debugText_ = {})
        : kind(kind_),
          code(code_),
          message(std::move(message_)),
          userText(std::move(userText_)),
          debugText(std::move(debugText_))
    {
    }
    // A record without a message (RaiseErrorWithDetails).
    static ErrorRecord WithDetails(LONG kind, LONG code, std::u16string userText,
                                   std::u16string debugText = {})
    {
        return ErrorRecord(kind, code, {}, std::move(userText), std::move(debugText));
    }

    LONG kind = None;
    LONG code = 0;
    std::u16string message;
    std::u16string userText;
    std::u16string debugText;
};

}  // namespace TavoToolbox
