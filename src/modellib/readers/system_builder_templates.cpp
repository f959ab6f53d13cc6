// The system builder's templates, locations and edges.
#include "modellib/readers/system_builder.h"

#include <cassert>

namespace ZEVO {
// Pops the frames that an abandoned text left behind. Inside a template it keeps the frames up to
// and including the template's own frame; outside one it keeps only the bottom frame. procBegin
// records `depth` before it pushes the template frame. For example, with a depth of 3 the template
// frame is the fourth, so 4 frames are kept.
void SystemBuilder::dropAbandonedScopes()
{
    size_t level =
        currentTemplate != nullptr && !openTemplates.empty() ? openTemplates.back().depth + 1 : 1;
    while (frames.size() > level) {
        popFrame();
    }
}

void SystemBuilder::procBegin(const char* name)
{
    // No function is open where a template begins.
    closeAbandonedFunction();
    dropAbandonedScopes();
    if (frames.back().getIndexOf(name) != -1) {
        handleError("Identifier defined multiple times");
    }
    // Saves the enclosing template and the frame count, so that procEnd can restore both when
    // templates nest.
    openTemplates.push_back({currentTemplate, frames.size()});
    // The parameters gathered before this call become the template's parameters, and `params` then
    // starts empty again.
    currentTemplate = system->addTemplate(name, params);
    pushFrame(currentTemplate->frame);
    params = frame_t::createFrame();
}

void SystemBuilder::procEnd()
{
    // With no template recorded as open, only one frame is popped.
    if (openTemplates.empty()) {
        currentTemplate = nullptr;
        popFrame();
        return;
    }
    // The template's frame goes with whatever an abandoned text left
    // above it.
    OpenTemplate ended = openTemplates.back();
    openTemplates.pop_back();
    currentTemplate = ended.enclosing;
    // Pops back to the count saved by procBegin, but never below the bottom frame.
    while (frames.size() > ended.depth && frames.size() > 1) {
        popFrame();
    }
}

void SystemBuilder::procState(const char* name, bool hasInvariant)
{
    assert(currentTemplate != nullptr);
    dropAbandonedScopes();
    // Stays default-constructed when the location has no invariant; only then is nothing popped.
    expression_t invariant;
    if (hasInvariant) {
        invariant = popExpression();
    }
    // The location keeps its place, for the errors that the compiler finds
    // at it.
    currentTemplate->addState(name, invariant)->position = position;
}

// Used by the four state markers below. The name must resolve to a LOCATION and must not already
// carry the opposite prefix; for example, committing a location that is already URGENT reports
// `message` and leaves the location unchanged.
void SystemBuilder::markLocation(const char* name, kind_t prefix, kind_t refused,
                                 const char* message)
{
    symbol_t location;
    if (!resolve(name, location) || !location.getType().is(LOCATION)) {
        handleError("Location expected");
        return;
    }
    if (location.getType().is(refused)) {
        handleError(message);
        return;
    }
    location.setType(type_t::createPrefix(location.getType(), prefix, position_t()));
}

void SystemBuilder::procStateCommit(const char* name)
{
    markLocation(name, COMMITTED, URGENT, "States cannot be committed and urgent at the same time");
}

void SystemBuilder::procStateUrgent(const char* name)
{
    markLocation(name, URGENT, COMMITTED, "States cannot be committed and urgent at the same time");
}

void SystemBuilder::procStateWinning(const char* name)
{
    markLocation(name, WINNING, LOSING, "States cannot be winning and losing at the same time");
}

void SystemBuilder::procStateLosing(const char* name)
{
    markLocation(name, LOSING, WINNING, "States cannot be winning and losing at the same time");
}

// A later call replaces the initial location set by an earlier one.
void SystemBuilder::procStateInit(const char* name)
{
    assert(currentTemplate != nullptr);
    dropAbandonedScopes();
    symbol_t location;
    if (!resolve(name, location) || !location.getType().is(LOCATION)) {
        handleError("Location expected");
        return;
    }
    currentTemplate->init = location;
}

void SystemBuilder::procEdgeBegin(const char* source, const char* target, bool control)
{
    assert(currentTemplate != nullptr);
    dropAbandonedScopes();
    // Saved before the select frame is pushed, so procEdgeEnd can pop back to it.
    edgeFrameDepth = frames.size();
    symbol_t from, to;
    const char* failure = nullptr;
    // The source is checked first, so when both ends are bad only the source is reported.
    if (!resolve(source, from) || !from.getType().is(LOCATION)) {
        failure = "No such location (source)";
    } else if (!resolve(target, to) || !to.getType().is(LOCATION)) {
        failure = "No such location (destination)";
    }
    if (failure != nullptr) {
        handleError(failure);
        // No edge is made. The readers still deliver its labels and close
        // it: they go to a scratch select frame that procEdgeEnd pops, so
        // select names resolve in the labels and no earlier edge changes.
        edgeFailed = true;
        pushFrame(frame_t::createSubFrame(frames.back()));
        return;
    }

    edgeFailed = false;
    currentEdge = currentTemplate->addEdge(from, to, control);
    // An edge without a guard or update label keeps constant 1 for both; its sync stays default.
    currentEdge->guard = makeConstant(1);
    currentEdge->assign = makeConstant(1);
    currentEdge->select = frame_t::createSubFrame(frames.back());
    pushFrame(currentEdge->select);
}

void SystemBuilder::procEdgeEnd(const char*, const char*)
{
    // The select frame goes with whatever an abandoned label text left
    // above it.
    while (frames.size() > edgeFrameDepth && frames.size() > 1) {
        popFrame();
    }
}

void SystemBuilder::procSelect(const char* name)
{
    // The type is popped before any check, so a rejected select still leaves the type stack
    // balanced. On an error no symbol is added.
    type_t type = popType();
    if (!type.is(CONSTANT)) {
        type = type_t::createPrefix(type, CONSTANT, position_t());
    }
    if (!type.is(SCALAR) && !type.is(INT)) {
        handleError("Scalar set or integer expected");
        return;
    }
    if (!type.is(RANGE)) {
        handleError("Range expected");
        return;
    }
    if (edgeFailed) {
        // On a failed edge the name goes into the scratch frame, so later labels can still resolve
        // it.
        frames.back().addSymbol(name, type, nullptr);
        return;
    }
    assert(currentEdge != nullptr);
    currentEdge->select.addSymbol(name, type, nullptr);
}

void SystemBuilder::procGuard()
{
    // Each label is popped even for a failed edge, to keep the expression stack balanced. A second
    // guard replaces the first.
    expression_t guard = popExpression();
    if (!edgeFailed) {
        assert(currentEdge != nullptr);
        currentEdge->guard = guard;
    }
}

void SystemBuilder::procSync(int direction)
{
    expression_t channel = popExpression();
    if (!edgeFailed) {
        assert(currentEdge != nullptr);
        // `direction` is passed through unchanged, and the sync is placed at here().
        currentEdge->sync = expression_t::createSync(channel, direction, here());
    }
}

void SystemBuilder::procUpdate()
{
    // As with the guard, a later update replaces an earlier one.
    expression_t update = popExpression();
    if (!edgeFailed) {
        assert(currentEdge != nullptr);
        currentEdge->assign = update;
    }
}
}
