// The session trace of a session form: a TZebTrace bound to the active
// session before it connects, writing while tracing is on for the form. The
// /traces page turns tracing on and off per form; a form starts with the
// [Trace] Active setting.
#pragma once

#include <memory>

namespace zeb {

class THalvernForm;

// The trace server's number for the forms' traces (and the one its viewer
// socket reports): above 0, so every trace joins the process's list.
inline constexpr int kFormTracePort = 2067;

// Whether tracing is on for the form (any thread).
bool FormTracing(const THalvernForm& form);
// Turns tracing on or off for the form (any thread): the trace follows on
// the form's strand, from the next record on.
void SetFormTracing(const std::shared_ptr<THalvernForm>& form, bool on);

}  // namespace zeb
