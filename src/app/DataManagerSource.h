#pragma once

#include <functional>
#include <memory>

namespace vantrel {

class VTDataManager;

// How a view's logic reaches the application's open data file: asked each time, so that a file switched
// or closed underneath the view is never used stale. Gives none when no file is open.
using DataManagerSource = std::function<std::shared_ptr<VTDataManager>()>;

} // namespace vantrel
