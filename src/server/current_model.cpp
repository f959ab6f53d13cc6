/*
 * Holds the session's options, its one model and the model checker built lazily for it in a single
 * heap object that is never freed. Each model change releases the cached checker before touching
 * the model, and ensureModelChecker builds a new one on the next demand.
 */
#include "server/current_model.h"

#include "checker/system_exception.h"
#include "server/protocol.h"

namespace server {

namespace {

struct ServerState {
    ServerOptions options;
    std::unique_ptr<ZEVO::TimedAutomataSystem> model;
    base::Ref<ModelChecker> modelChecker;
};

// Never destroyed: the model checker's teardown touches process-wide tables
// that static destruction may already have taken down.
ServerState& state()
{
    static ServerState* instance = new ServerState();
    return *instance;
}

}  // namespace

ServerOptions& serverOptions() { return state().options; }

ZEVO::TimedAutomataSystem* currentModel() { return state().model.get(); }

void replaceCurrentModel(std::unique_ptr<ZEVO::TimedAutomataSystem> model)
{
    // The checker was built on the old model's pointer, so it goes before that model is deleted.
    releaseModelChecker();
    state().model = std::move(model);
}

std::unique_ptr<ZEVO::TimedAutomataSystem> exchangeCurrentModel(
    std::unique_ptr<ZEVO::TimedAutomataSystem> model) noexcept
{
    releaseModelChecker();
    state().model.swap(model);
    return model;
}

ModelChecker& ensureModelChecker()
{
    ServerState& s = state();
    if (!s.modelChecker) {
        if (!s.model) {
            throw ProtocolError("No system received");
        }
        try {
            // The cache is set only once construction succeeds, so a refused build leaves it empty
            // for the next try.
            s.modelChecker = new ModelChecker(s.model.get(), &s.options);
        } catch (const SystemException& e) {
            throw ProtocolError(ProtocolError::verbatim, e.what());
        }
    }
    return *s.modelChecker;
}

void releaseModelChecker() { state().modelChecker.reset(); }

bool hasModelChecker() { return static_cast<bool>(state().modelChecker); }

}  // namespace server
