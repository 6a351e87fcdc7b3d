#pragma once
// Request id -> cancel token of the running post-processing requests.
#include "core/cancel.h"

namespace velto::postprocess {

struct PostprocessCancelRegistry : core::CancelRegistry {};

}  // namespace velto::postprocess
