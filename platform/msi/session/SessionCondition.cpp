// Conditions evaluated against a session: its properties and the states costing keeps.
#include "msi/Condition.h"
#include "msi/session/Session.h"
#include "msiquery.h"

namespace winplatform::msi
{

namespace
{

// Answers the condition evaluator's lookups from one session: names of properties go to the
// session, and component and feature states to its costing model. It takes no lock itself, so
// EvaluateCondition holds the session's mutex while it is in use.
class SessionConditionContext : public ConditionContext
{
public:
    explicit SessionConditionContext(const Session& session) : m_session(session) {}
    std::u16string Property(std::u16string_view name) const override { return m_session.Property(name); }
    std::optional<int> ComponentAction(std::u16string_view name) const override
    {
        return m_session.Costing().ComponentAction(name);
    }
    std::optional<int> ComponentInstalled(std::u16string_view name) const override
    {
        return m_session.Costing().ComponentInstalled(name);
    }
    std::optional<int> FeatureAction(std::u16string_view name) const override
    {
        return m_session.Costing().FeatureAction(name);
    }
    std::optional<int> FeatureInstalled(std::u16string_view name) const override
    {
        return m_session.Costing().FeatureInstalled(name);
    }

private:
    // A reference, not a shared pointer, so the context must not outlive the session. It lives
    // only for one EvaluateCondition call.
    const Session& m_session;
};

}  // namespace

MSICONDITION Session::EvaluateCondition(std::u16string_view condition)
{
    const std::lock_guard lock(mutex);  // the costing model answers the state lookups
    const SessionConditionContext context(*this);
    // The qualified name picks the free evaluator; unqualified, the member function would hide it.
    return winplatform::msi::EvaluateCondition(condition, context);
}

}  // namespace winplatform::msi

MSICONDITION WINAPI MsiEvaluateConditionW(MSIHANDLE hInstall, LPCWSTR szCondition)
{
    const auto session = winplatform::msi::SessionFromHandle(hInstall);
    if (!session)
    {
        return MSICONDITION_ERROR;
    }
    // A null condition is evaluated as empty text, not reported as an error.
    return session->EvaluateCondition(szCondition ? std::u16string_view(szCondition) : std::u16string_view());
}
