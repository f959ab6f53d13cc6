// The current model and the model checker cached for it.
//
// The server holds one checked model at a time and, made lazily for it, one
// ModelChecker under the current option block. Every command that needs the
// compiled model goes through ensureModelChecker; every event that makes the
// model checker stale (an option change, a new model, the end of the
// conversation) calls releaseModelChecker. Nothing here is destroyed during
// static destruction: the end of the conversation releases the model checker
// explicitly.
#pragma once

#include <memory>

#include "base/object.h"
#include "checker/model_checker.h"
#include "checker/server_options.h"
#include "modellib/model/system.h"

namespace server {

/// The option block handed to every new model checker.
ServerOptions& serverOptions();

/// The current model, or null before the first accepted upload.
ZEVO::TimedAutomataSystem* currentModel();

/// Makes `model` current; the previous model is deleted. The cached model
/// checker must have been released before.
void replaceCurrentModel(std::unique_ptr<ZEVO::TimedAutomataSystem> model);

/// Makes `model` current and hands back the previous one (null before the
/// first upload), so that an upload that fails later can put it back. The
/// cached model checker is released first. Allocates nothing.
std::unique_ptr<ZEVO::TimedAutomataSystem> exchangeCurrentModel(
    std::unique_ptr<ZEVO::TimedAutomataSystem> model) noexcept;

/// The cached model checker, made for the current model when there is none.
/// ProtocolError "No system received" without a model. A build refused with
/// SystemException is answered as a ProtocolError with its message; the
/// cache then stays empty.
ModelChecker& ensureModelChecker();

/// Drops the cache's reference; harmless when the cache is empty.
void releaseModelChecker();

/// True when a model checker is cached (for tests).
bool hasModelChecker();

}  // namespace server
