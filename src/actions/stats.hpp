#pragma once
// The computer's processor load and battery level for the state poll.
#include <chrono>

namespace orv {

// Starts the task that measures the processor load every 2 seconds. Once.
void startStats();
// One measurement over the interval, kept as the last load when it succeeds
// (the task's step; tests call it directly).
void sampleCpu(std::chrono::milliseconds interval);
// The last processor load in whole percent (0 before the first measurement).
int cpuPercent();
// The battery charge read now: 0 to 100, or -1 when there is none.
int batteryPercent();
// The battery charge read at most 30 seconds ago.
int cachedBattery();

}  // namespace orv
