#pragma once
// What the control library's component plumbing needs from the control itself.

#include "platform/com.h"

namespace velo {

// A new control object (reference count 1) answering IUnknown, IDispatch and
// IInPlaceObject. Null only when memory ran out.
platform::IUnknown* CreateVeloControl();

// The control's class identifier {5D2E8A41-7C3B-4F60-9A1E-2B7C4D9E6F13} and ProgID.
extern const platform::Guid kClsidVeloControl;
inline constexpr char kVeloProgId[] = "VELOACTIVEX.VeloActiveXCtrl.1";

// Live control objects in the process (DllCanUnloadNow answers from it).
int LiveControlCount();

}  // namespace velo
