#pragma once

#include "engine/diagnostics/diagnostic_recorder.h"
#include "engine/files/on_demand_paste_engine.h"
#include "runtime/engine_queue.h"
#include "runtime/main_queue.h"

namespace quandrel {

// The factory the file coordinator makes its paste engine with: the
// on-demand paste engine (DemandFileTransfer) on the coordinator's file lane,
// its queue made by `makeQueue`. `mainQueue` and `recorder` outlive every
// engine made.
OnDemandPasteEngine::Factory demandPasteEngineFactory(EngineQueueFactory makeQueue, MainQueue& mainQueue,
                                                      DiagnosticRecorder& recorder);

}  // namespace quandrel
