// The input tests' X event recorder, built into this program too: its source is compiled inside
// the input tests' unity batch, which marks the file itself as not to be compiled on its own.
#include "integration/input/x_event_recorder.cpp"  // NOLINT(bugprone-suspicious-include)
