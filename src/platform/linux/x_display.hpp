#pragma once
// The backend's own connection to the X display, shared by its files.
#include <functional>

struct _XDisplay;

namespace orv::linux_backend {

// Runs work with the display (opened on first use), one caller at a time;
// false without running it when no display can be opened.
bool withDisplay(const std::function<void(_XDisplay*)>& work);

}  // namespace orv::linux_backend
