// The user-interface built-ins: FeatureEnable, FeatureDisable, ObjectColorSet,
// ProgressAutoSet, ObjectPlace and ObjectSize.
#pragma once

// Registers their handlers and starts the run's meter switch afresh.
void RegisterUiBuiltins();
