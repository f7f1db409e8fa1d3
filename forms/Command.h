#pragma once
// The one route for a window's command that fails. A failure the command does not handle itself
// (the server gone, a table missing, a printer refusing) ends it and is shown through the
// operator: what was not done, when the command says, and the reason in the server's or the
// system's words after it. A command that must end quietly, whatever failed, says so by running
// through Quietly. Failures never travel on through Qt's code.

#include "data/Operator.h"

#include <QString>

#include <exception>
#include <type_traits>
#include <utility>

// Shows error as the failure of a command; notDone, when not empty, stands on the line before
// the reason.
void ShowFailure(const std::exception& error, const QString& notDone = {});

enum class OnFailure { Report, Quiet };

// Runs work as one command. True when it ran to its end; otherwise the failure has been shown
// (Report) or swallowed (Quiet). A failure that is no std::exception is swallowed by a quiet
// command and goes on unchanged from a reported one.
template <typename Work> bool RunCommand(OnFailure onFailure, const QString& notDone, Work&& work)
{
    try {
        std::forward<Work>(work)();
        return true;
    } catch (const std::exception& error) {
        if (onFailure == OnFailure::Report)
            ShowFailure(error, notDone);
    } catch (...) {
        if (onFailure == OnFailure::Report)
            throw;
    }
    return false;
}

// handler as a slot run through RunCommand. Signal arguments the handler does not take are left
// out, as Qt would.
template <typename Handler> auto CommandSlot(OnFailure onFailure, Handler handler)
{
    return [onFailure, handler = std::move(handler)](auto&&... args) {
        RunCommand(onFailure, QString(), [&] {
            if constexpr (std::is_invocable_v<const Handler&, decltype(args)...>)
                handler(std::forward<decltype(args)>(args)...);
            else
                handler();
        });
    };
}

// A command whose failure is shown.
template <typename Handler> auto Reported(Handler handler)
{
    return CommandSlot(OnFailure::Report, std::move(handler));
}

// A command that ends quietly, whatever failed.
template <typename Handler> auto Quietly(Handler handler)
{
    return CommandSlot(OnFailure::Quiet, std::move(handler));
}
